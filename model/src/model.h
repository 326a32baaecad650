// The model record behind fedorov_model: its structure, parameters,
// variability, residual errors and arms, and the derived layouts that the
// predictions and the Fisher matrices use.
#ifndef FEDOROV_MODEL_MODEL_H
#define FEDOROV_MODEL_MODEL_H

#include <string>
#include <vector>

#include "fedorov_model.h"

namespace pharmacometrics {

// Every parameter the library knows, in the order of the Fisher matrix.
enum ParameterId {
    ka,
    CL,
    KE,
    V,
    Q2,
    V2,
    Q3,
    V3,
    tlag,
    F,
    E0,
    Emax,
    Imax,
    EC50,
    IC50,
    gamma,
    slope,
    parameter_id_count
};

const char *parameter_name(ParameterId id);
// The structure's parameters, in order.
std::vector<ParameterId> structural_parameters(const fedorov_model_structure &s);

struct Parameter {
    ParameterId id;
    double value = 0.0;
    bool has_value = false;
    bool estimated = false;
    int iiv = FEDOROV_IIV_NONE;  // form of its random effect
    double omega = 0.0;          // variance of the random effect
    bool omega_estimated = false;
};

// A covariance between the random effects of parameters first < second
// (positions in Model::parameters).
struct Covariance {
    int first;
    int second;
    double value;
    bool estimated;
};

struct ErrorModel {
    bool set = false;
    int form = 0;
    double a = 0.0, b = 0.0;
    bool a_estimated = false, b_estimated = false;
};
bool error_has_a(int form);
bool error_has_b(int form);

struct Arm {
    std::string name;
    std::vector<fedorov_dose> doses;
    double interval = 0.0;  // > 0: steady state
};

// One entry of the values vector: where it lives and what it is.
struct ValueEntry {
    std::string name;
    int kind;  // FEDOROV_VALUE_*
    bool estimated;
    int parameter;   // position in parameters (fixed effect, omega variance)
    int covariance;  // position in covariances
    int response;    // 0-based response of a sigma
    bool is_a;       // sigma a (else b)
};

// An entry of Omega as V's assembly runs over them: variances in the order
// of the random effects, then covariances in packed lower order.
struct OmegaEntry {
    int first;  // random-effect positions (first == second: a variance)
    int second;
    double value;
    bool estimated;
};

// What the per-time quantities and the Fisher matrix need, derived from a
// checked model.
struct Layout {
    int nstructural = 0;
    std::vector<int> jet_index;  // per structural parameter: its direction, or -1
    int ndirections = 0;
    std::vector<int> fixed;            // estimated fixed effects: structural positions
    std::vector<int> random;           // random effects: structural positions
    std::vector<OmegaEntry> omega;     // every Omega entry present
    std::vector<int> omega_estimated;  // positions in omega of the estimated ones
    // Estimated sigmas, in order: response and which part.
    struct Sigma {
        int response;
        bool is_a;
    };
    std::vector<Sigma> sigmas;
    int npar = 0;
};

struct Model {
    bool has_structure = false;
    fedorov_model_structure structure{};
    std::vector<Parameter> parameters;
    std::vector<Covariance> covariances;
    ErrorModel errors[2];
    int sigma_scale = FEDOROV_SIGMA_VARIANCE;
    std::vector<Arm> arms;
    std::string message;

    int nresponses() const { return structure.effect == FEDOROV_EFFECT_NONE ? 1 : 2; }
    int find_parameter(const char *name) const;  // position, or -1
    std::vector<ValueEntry> values() const;      // the values vector
    Layout layout() const;                       // of a checked model
};

// The domain of a residual-error parameter (a or b of form on scale): ""
// or why value is refused.
std::string check_sigma(int form, int scale, double value);
// Omega positive definite: "" or the message.
std::string check_omega(const Model &m);
// The checks of fedorov_model_check: "" when the model is whole, else the
// message.
std::string check_model(const Model &m);
// The value domain of one parameter: "" or why value is refused.
std::string check_parameter_value(ParameterId id, double value);

double value_of(const Model &m, const ValueEntry &e);
void set_value(Model &m, const ValueEntry &e, double value);

}  // namespace pharmacometrics

struct fedorov_model {
    pharmacometrics::Model model;
    // The values vector and the Fisher matrix's rows (positions in values),
    // refreshed after every change so that the const accessors only read.
    std::vector<pharmacometrics::ValueEntry> values;
    std::vector<int> estimated;
    void refresh() {
        values = model.values();
        estimated.clear();
        for (size_t i = 0; i < values.size(); i++)
            if (values[i].estimated) estimated.push_back(static_cast<int>(i));
    }
};

#endif
