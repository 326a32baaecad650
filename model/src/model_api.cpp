// The model's C operations: construction, values, predictions.
#include <cmath>
#include <new>

#include "boundary.h"
#include "fedorov_model.h"
#include "format.h"
#include "model.h"
#include "sample_record.h"

using pharmacometrics::at_boundary;
using pharmacometrics::Model;
using pharmacometrics::ParameterId;

namespace {

std::string flag_check(int flag, const std::string &what) {
    return flag == 0 || flag == 1 ? std::string() : what + " = " + std::to_string(flag) + " must be 0 or 1";
}

// "" when name is one of the structure's parameters (its position in
// *position), else the message.
std::string find(const Model &m, const char *name, int *position) {
    if (!m.has_structure) return "the model has no structure yet: call fedorov_model_set_structure first";
    if (!name) return "the parameter name is NULL";
    *position = m.find_parameter(name);
    if (*position >= 0) return "";
    std::string known;
    for (const pharmacometrics::Parameter &p : m.parameters)
        known += (known.empty() ? "" : ", ") + std::string(pharmacometrics::parameter_name(p.id));
    return std::string("the model has no parameter \"") + name + "\": its parameters are " + known;
}

void remove_covariances_of(Model &m, int position) {
    for (size_t k = m.covariances.size(); k-- > 0;)
        if (m.covariances[k].first == position || m.covariances[k].second == position)
            m.covariances.erase(m.covariances.begin() + static_cast<std::ptrdiff_t>(k));
}

std::string check_variance(const Model &m, int position, double variance) {
    if (std::isfinite(variance) && variance > 0.0) return "";
    return std::string("omega2_") + pharmacometrics::parameter_name(m.parameters[position].id) + " = " +
           pharmacometrics::format_number(variance) +
           ": the variance of a random effect must be positive and finite";
}

std::string set_covariance(Model &m, int first, int second, double value, int estimated) {
    if (first == second) return "a covariance needs two different parameters";
    if (first > second) std::swap(first, second);
    const std::string name = std::string("omega_") + pharmacometrics::parameter_name(m.parameters[first].id) +
                             "_" + pharmacometrics::parameter_name(m.parameters[second].id);
    for (int position : {first, second})
        if (m.parameters[position].iiv == FEDOROV_IIV_NONE)
            return name + ": " + pharmacometrics::parameter_name(m.parameters[position].id) +
                   " has no random effect: give it one first";
    if (!std::isfinite(value)) return name + " = " + pharmacometrics::format_number(value) + " is not finite";
    const std::string flag = flag_check(estimated, name + " estimated");
    if (!flag.empty()) return flag;
    for (size_t k = 0; k < m.covariances.size(); k++)
        if (m.covariances[k].first == first && m.covariances[k].second == second) {
            if (value == 0.0 && !estimated)
                m.covariances.erase(m.covariances.begin() + static_cast<std::ptrdiff_t>(k));
            else
                m.covariances[k] = {first, second, value, estimated != 0};
            return "";
        }
    if (value != 0.0 || estimated) m.covariances.push_back({first, second, value, estimated != 0});
    return "";
}

const pharmacometrics::ValueEntry *value_entry(const fedorov_model *m, int index) {
    if (!m || index < 0 || index >= static_cast<int>(m->values.size())) return nullptr;
    return &m->values[index];
}

const pharmacometrics::ValueEntry *parameter_entry(const fedorov_model *m, int index) {
    if (!m || index < 0 || index >= static_cast<int>(m->estimated.size())) return nullptr;
    return &m->values[m->estimated[index]];
}

}  // namespace

extern "C" {

int fedorov_model_create(fedorov_model **out) {
    if (!out) return FEDOROV_BAD_ARGUMENT;
    *out = new (std::nothrow) fedorov_model;
    return *out ? FEDOROV_OK : FEDOROV_OUT_OF_MEMORY;
}

void fedorov_model_free(fedorov_model *m) { delete m; }

const char *fedorov_model_message(const fedorov_model *m) { return m ? m->model.message.c_str() : ""; }

int fedorov_model_set_structure(fedorov_model *m, const fedorov_model_structure *s) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_structure", [&]() -> std::string {
        if (!s) return "the structure is NULL";
        if (s->compartments < 1 || s->compartments > 3)
            return "structure.compartments = " + std::to_string(s->compartments) + ": the model has 1, 2 or 3";
        if (s->input < FEDOROV_INPUT_BOLUS || s->input > FEDOROV_INPUT_FIRST_ORDER)
            return "structure.input = " + std::to_string(s->input) +
                   ": use FEDOROV_INPUT_BOLUS, FEDOROV_INPUT_INFUSION or FEDOROV_INPUT_FIRST_ORDER";
        if (s->elimination != FEDOROV_ELIMINATION_CL && s->elimination != FEDOROV_ELIMINATION_KE)
            return "structure.elimination = " + std::to_string(s->elimination) +
                   ": use FEDOROV_ELIMINATION_CL or FEDOROV_ELIMINATION_KE";
        for (const std::string &flag :
             {flag_check(s->lag, "structure.lag"), flag_check(s->bioavailability, "structure.bioavailability")})
            if (!flag.empty()) return flag;
        if ((s->lag || s->bioavailability) && s->input != FEDOROV_INPUT_FIRST_ORDER)
            return std::string("structure.") + (s->lag ? "lag" : "bioavailability") +
                   " needs first-order absorption (input FEDOROV_INPUT_FIRST_ORDER)";
        if (s->effect < FEDOROV_EFFECT_NONE || s->effect > FEDOROV_EFFECT_SIGMOID_IMAX)
            return "structure.effect = " + std::to_string(s->effect) + ": use one of FEDOROV_EFFECT_*";
        Model fresh;
        fresh.has_structure = true;
        fresh.structure = *s;
        for (ParameterId id : pharmacometrics::structural_parameters(*s)) {
            pharmacometrics::Parameter p;
            p.id = id;
            fresh.parameters.push_back(p);
        }
        fresh.sigma_scale = m->model.sigma_scale;
        m->model = fresh;
        m->refresh();
        return "";
    });
}

int fedorov_model_set_parameter(fedorov_model *m, const char *name, double value, int estimated) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_parameter", [&]() -> std::string {
        int position = -1;
        const std::string missing = find(m->model, name, &position);
        if (!missing.empty()) return missing;
        pharmacometrics::Parameter &p = m->model.parameters[position];
        const std::string why = pharmacometrics::check_parameter_value(p.id, value);
        if (!why.empty())
            return std::string("parameter ") + pharmacometrics::parameter_name(p.id) + " = " +
                   pharmacometrics::format_number(value) + " " + why;
        const std::string flag =
            flag_check(estimated, std::string(pharmacometrics::parameter_name(p.id)) + " estimated");
        if (!flag.empty()) return flag;
        p.value = value;
        p.has_value = true;
        p.estimated = estimated != 0;
        m->refresh();
        return "";
    });
}

int fedorov_model_set_random_effect(fedorov_model *m, const char *name, int form, double variance, int estimated) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_random_effect", [&]() -> std::string {
        int position = -1;
        const std::string missing = find(m->model, name, &position);
        if (!missing.empty()) return missing;
        pharmacometrics::Parameter &p = m->model.parameters[position];
        if (form < FEDOROV_IIV_NONE || form > FEDOROV_IIV_ADDITIVE)
            return std::string("the random effect on ") + pharmacometrics::parameter_name(p.id) + ": form " +
                   std::to_string(form) + " is none of FEDOROV_IIV_*";
        if (form == FEDOROV_IIV_NONE) {
            p.iiv = FEDOROV_IIV_NONE;
            p.omega = 0.0;
            p.omega_estimated = false;
            remove_covariances_of(m->model, position);
            m->refresh();
            return "";
        }
        const std::string why = check_variance(m->model, position, variance);
        if (!why.empty()) return why;
        const std::string flag =
            flag_check(estimated, std::string("omega2_") + pharmacometrics::parameter_name(p.id) + " estimated");
        if (!flag.empty()) return flag;
        p.iiv = form;
        p.omega = variance;
        p.omega_estimated = estimated != 0;
        m->refresh();
        return "";
    });
}

int fedorov_model_set_covariance(fedorov_model *m, const char *name1, const char *name2, double covariance,
                                 int estimated) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_covariance", [&]() -> std::string {
        int first = -1, second = -1;
        std::string missing = find(m->model, name1, &first);
        if (missing.empty()) missing = find(m->model, name2, &second);
        if (!missing.empty()) return missing;
        Model changed = m->model;
        const std::string why = set_covariance(changed, first, second, covariance, estimated);
        if (!why.empty()) return why;
        m->model = changed;
        m->refresh();
        return "";
    });
}

int fedorov_model_set_omega(fedorov_model *m, int n, const char *const *names, const int *forms,
                            const double *omega, const int *estimated) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_omega", [&]() -> std::string {
        if (n < 1 || !names || !omega) return "Omega needs n >= 1 parameter names and its n x n matrix";
        std::vector<int> positions(n);
        for (int i = 0; i < n; i++) {
            const std::string missing = find(m->model, names[i], &positions[i]);
            if (!missing.empty()) return "Omega's row " + std::to_string(i + 1) + ": " + missing;
            for (int j = 0; j < i; j++)
                if (positions[j] == positions[i])
                    return std::string("Omega names ") + names[i] + " twice (rows " + std::to_string(j + 1) +
                           " and " + std::to_string(i + 1) + ")";
        }
        auto label = [&](int i) {
            return std::string(pharmacometrics::parameter_name(m->model.parameters[positions[i]].id));
        };
        for (int i = 0; i < n; i++)
            for (int j = 0; j < i; j++)
                if (omega[i * n + j] != omega[j * n + i])
                    return "Omega is not symmetric: entry (" + label(i) + ", " + label(j) + ") is " +
                           pharmacometrics::format_number(omega[i * n + j]) + " but (" + label(j) + ", " +
                           label(i) + ") is " + pharmacometrics::format_number(omega[j * n + i]) +
                           ": give the same value";
        Model changed = m->model;
        for (size_t i = 0; i < changed.parameters.size(); i++) {
            changed.parameters[i].iiv = FEDOROV_IIV_NONE;
            changed.parameters[i].omega = 0.0;
            changed.parameters[i].omega_estimated = false;
        }
        changed.covariances.clear();
        for (int i = 0; i < n; i++) {
            const int form = forms ? forms[i] : FEDOROV_IIV_EXPONENTIAL;
            if (form < FEDOROV_IIV_EXPONENTIAL || form > FEDOROV_IIV_ADDITIVE)
                return "the random effect on " + label(i) + ": form " + std::to_string(form) +
                       " is none of FEDOROV_IIV_EXPONENTIAL, _PROPORTIONAL, _ADDITIVE";
            const std::string why = check_variance(changed, positions[i], omega[i * n + i]);
            if (!why.empty()) return why;
            const int flag = estimated ? estimated[i * n + i] : 1;
            const std::string bad = flag_check(flag, "omega2_" + label(i) + " estimated");
            if (!bad.empty()) return bad;
            pharmacometrics::Parameter &p = changed.parameters[positions[i]];
            p.iiv = form;
            p.omega = omega[i * n + i];
            p.omega_estimated = flag != 0;
        }
        for (int i = 0; i < n; i++)
            for (int j = 0; j < i; j++) {
                const double value = omega[i * n + j];
                const int flag = estimated ? estimated[i * n + j] : (value != 0.0 ? 1 : 0);
                if (estimated && estimated[i * n + j] != estimated[j * n + i])
                    return "the estimated flags of Omega are not symmetric at (" + label(i) + ", " + label(j) +
                           ")";
                const std::string why = set_covariance(changed, positions[i], positions[j], value, flag);
                if (!why.empty()) return why;
            }
        const std::string pd = pharmacometrics::check_omega(changed);
        if (!pd.empty()) return pd;
        m->model = changed;
        m->refresh();
        return "";
    });
}

int fedorov_model_set_error(fedorov_model *m, int response, int form, double a, int a_estimated, double b,
                            int b_estimated) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_error", [&]() -> std::string {
        Model &model = m->model;
        if (!model.has_structure) return "the model has no structure yet: call fedorov_model_set_structure first";
        if (response < 1 || response > model.nresponses())
            return "response " + std::to_string(response) + ": the model has " +
                   (model.nresponses() == 2 ? "responses 1 (C) and 2 (E)" : "response 1 (C) alone");
        if (form < FEDOROV_ERROR_ADDITIVE || form > FEDOROV_ERROR_EXPONENTIAL)
            return "the residual error of response " + std::to_string(response) + ": form " +
                   std::to_string(form) + " is none of FEDOROV_ERROR_*";
        const std::string where = "the residual error of response " + std::to_string(response);
        const bool has_a = pharmacometrics::error_has_a(form), has_b = pharmacometrics::error_has_b(form);
        if (has_a) {
            const std::string why = pharmacometrics::check_sigma(form, model.sigma_scale, a);
            if (!why.empty()) return where + ": a = " + pharmacometrics::format_number(a) + " " + why;
            const std::string flag = flag_check(a_estimated, where + ": a estimated");
            if (!flag.empty()) return flag;
        }
        if (has_b) {
            const std::string why = pharmacometrics::check_sigma(form, model.sigma_scale, b);
            if (!why.empty()) return where + ": b = " + pharmacometrics::format_number(b) + " " + why;
            const std::string flag = flag_check(b_estimated, where + ": b estimated");
            if (!flag.empty()) return flag;
        }
        if (has_a && has_b && a == 0.0 && b == 0.0)
            return where + " has a = b = 0: give one part a positive value";
        pharmacometrics::ErrorModel &e = model.errors[response - 1];
        e.set = true;
        e.form = form;
        e.a = pharmacometrics::error_has_a(form) ? a : 0.0;
        e.b = pharmacometrics::error_has_b(form) ? b : 0.0;
        e.a_estimated = pharmacometrics::error_has_a(form) && a_estimated;
        e.b_estimated = pharmacometrics::error_has_b(form) && b_estimated;
        m->refresh();
        return "";
    });
}

int fedorov_model_set_sigma_scale(fedorov_model *m, int scale) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_sigma_scale", [&]() -> std::string {
        if (scale != FEDOROV_SIGMA_VARIANCE && scale != FEDOROV_SIGMA_SD)
            return "sigma scale " + std::to_string(scale) + ": use FEDOROV_SIGMA_VARIANCE or FEDOROV_SIGMA_SD";
        m->model.sigma_scale = scale;
        m->refresh();
        return "";
    });
}

int fedorov_model_add_arm(fedorov_model *m, const fedorov_arm *arm) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_add_arm", [&]() -> std::string {
        Model &model = m->model;
        if (!model.has_structure) return "the model has no structure yet: call fedorov_model_set_structure first";
        if (!arm) return "the arm is NULL";
        const std::string name =
            arm->name && *arm->name ? std::string(arm->name) : "arm " + std::to_string(model.arms.size() + 1);
        const std::string where = "arm " + std::to_string(model.arms.size() + 1) + " (" + name + ")";
        if (arm->ndoses < 1 || !arm->doses) return where + " has no dose: give at least one";
        if (!(std::isfinite(arm->interval) && arm->interval >= 0.0))
            return where + ": the interval " + pharmacometrics::format_number(arm->interval) +
                   " must be 0 (no steady state) or positive";
        const bool infusion = model.structure.input == FEDOROV_INPUT_INFUSION;
        if (arm->interval > 0.0 && arm->ndoses != 1)
            return where + ": a steady state repeats one dose every interval; give that one dose alone";
        for (int d = 0; d < arm->ndoses; d++) {
            const fedorov_dose &dose = arm->doses[d];
            const std::string at = where + ", dose " + std::to_string(d + 1);
            if (!std::isfinite(dose.time)) return at + ": its time is not finite";
            if (!(std::isfinite(dose.amount) && dose.amount > 0.0))
                return at + ": the amount " + pharmacometrics::format_number(dose.amount) + " must be positive";
            if (infusion && !(std::isfinite(dose.duration) && dose.duration > 0.0))
                return at + ": the infusion's duration " + pharmacometrics::format_number(dose.duration) +
                       " must be positive";
            if (!infusion && dose.duration != 0.0)
                return at + ": a duration (" + pharmacometrics::format_number(dose.duration) +
                       ") needs the infusion input; give 0";
            if (infusion && arm->interval > 0.0 && dose.duration > arm->interval)
                return at + ": the infusion lasts " + pharmacometrics::format_number(dose.duration) +
                       ", longer than the interval " + pharmacometrics::format_number(arm->interval);
        }
        pharmacometrics::Arm a;
        a.name = name;
        a.doses.assign(arm->doses, arm->doses + arm->ndoses);
        a.interval = arm->interval;
        model.arms.push_back(a);
        return "";
    });
}

int fedorov_model_check(fedorov_model *m) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_check",
                       [&]() -> std::string { return pharmacometrics::check_model(m->model); });
}

int fedorov_model_copy(const fedorov_model *m, fedorov_model **out) {
    if (!m || !out) return FEDOROV_BAD_ARGUMENT;
    try {
        fedorov_model *copy = new fedorov_model(*m);
        copy->model.message.clear();
        *out = copy;
        return FEDOROV_OK;
    } catch (const std::bad_alloc &) {
        return FEDOROV_OUT_OF_MEMORY;
    }
}

int fedorov_model_nvalues(const fedorov_model *m) { return m ? static_cast<int>(m->values.size()) : 0; }

const char *fedorov_model_value_name(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = value_entry(m, index);
    return e ? e->name.c_str() : nullptr;
}

double fedorov_model_value(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = value_entry(m, index);
    return e ? pharmacometrics::value_of(m->model, *e) : NAN;
}

int fedorov_model_value_estimated(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = value_entry(m, index);
    return e ? e->estimated : 0;
}

int fedorov_model_value_kind(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = value_entry(m, index);
    return e ? e->kind : 0;
}

int fedorov_model_get_values(const fedorov_model *m, double *values) {
    if (!m || !values) return FEDOROV_BAD_ARGUMENT;
    for (size_t i = 0; i < m->values.size(); i++) values[i] = pharmacometrics::value_of(m->model, m->values[i]);
    return FEDOROV_OK;
}

int fedorov_model_set_values(fedorov_model *m, const double *values) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_set_values", [&]() -> std::string {
        if (!values) return "the values are NULL";
        Model changed = m->model;
        for (size_t i = 0; i < m->values.size(); i++) {
            const pharmacometrics::ValueEntry &e = m->values[i];
            const double v = values[i];
            const std::string at =
                "value " + std::to_string(i) + " (" + e.name + ") = " + pharmacometrics::format_number(v);
            if (e.kind == FEDOROV_VALUE_FIXED_EFFECT) {
                const std::string why =
                    pharmacometrics::check_parameter_value(changed.parameters[e.parameter].id, v);
                if (!why.empty()) return at + " " + why;
            } else if (e.kind == FEDOROV_VALUE_SIGMA) {
                const std::string why =
                    pharmacometrics::check_sigma(changed.errors[e.response].form, changed.sigma_scale, v);
                if (!why.empty()) return at + " " + why;
            } else if (e.kind == FEDOROV_VALUE_COVARIANCE ? !std::isfinite(v) : !(std::isfinite(v) && v > 0.0)) {
                return at +
                       (e.kind == FEDOROV_VALUE_COVARIANCE ? " is not finite" : " must be positive and finite");
            }
            pharmacometrics::set_value(changed, e, v);
        }
        const std::string whole = pharmacometrics::check_model(changed);
        if (!whole.empty()) return whole;
        m->model = changed;
        m->refresh();
        return "";
    });
}

int fedorov_model_npar(const fedorov_model *m) { return m ? static_cast<int>(m->estimated.size()) : 0; }

const char *fedorov_model_parameter_name(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = parameter_entry(m, index);
    return e ? e->name.c_str() : nullptr;
}

double fedorov_model_parameter_value(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = parameter_entry(m, index);
    return e ? pharmacometrics::value_of(m->model, *e) : NAN;
}

int fedorov_model_parameter_kind(const fedorov_model *m, int index) {
    const pharmacometrics::ValueEntry *e = parameter_entry(m, index);
    return e ? e->kind : 0;
}

int fedorov_model_nresponses(const fedorov_model *m) {
    return m && m->model.has_structure ? m->model.nresponses() : 0;
}

const char *fedorov_model_response_name(const fedorov_model *m, int response) {
    if (!m || response < 1 || response > fedorov_model_nresponses(m)) return nullptr;
    return response == 1 ? "C" : "E";
}

int fedorov_model_narms(const fedorov_model *m) { return m ? static_cast<int>(m->model.arms.size()) : 0; }

const char *fedorov_model_arm_name(const fedorov_model *m, int arm) {
    if (!m || arm < 1 || arm > fedorov_model_narms(m)) return nullptr;
    return m->model.arms[arm - 1].name.c_str();
}

int fedorov_model_sigma_scale(const fedorov_model *m) { return m ? m->model.sigma_scale : 0; }

int fedorov_model_nstructural(const fedorov_model *m) {
    return m ? static_cast<int>(m->model.parameters.size()) : 0;
}

const char *fedorov_model_structural_name(const fedorov_model *m, int index) {
    if (!m || index < 0 || index >= fedorov_model_nstructural(m)) return nullptr;
    return pharmacometrics::parameter_name(m->model.parameters[index].id);
}

int fedorov_model_nrandom(const fedorov_model *m) {
    int q = 0;
    if (m)
        for (const pharmacometrics::Parameter &p : m->model.parameters) q += p.iiv != FEDOROV_IIV_NONE;
    return q;
}

int fedorov_model_random_parameter(const fedorov_model *m, int index) {
    if (!m) return -1;
    int q = 0;
    for (size_t i = 0; i < m->model.parameters.size(); i++)
        if (m->model.parameters[i].iiv != FEDOROV_IIV_NONE && q++ == index) return static_cast<int>(i);
    return -1;
}

int fedorov_model_omega(const fedorov_model *m, double *omega) {
    if (!m || !omega) return FEDOROV_BAD_ARGUMENT;
    const int q = fedorov_model_nrandom(m);
    std::vector<int> random;
    for (int j = 0; j < q; j++) random.push_back(fedorov_model_random_parameter(m, j));
    for (int i = 0; i < q; i++)
        for (int j = 0; j < q; j++) omega[i * q + j] = i == j ? m->model.parameters[random[i]].omega : 0.0;
    for (const pharmacometrics::Covariance &c : m->model.covariances)
        for (int i = 0; i < q; i++)
            for (int j = 0; j < q; j++)
                if (random[i] == c.first && random[j] == c.second) omega[i * q + j] = omega[j * q + i] = c.value;
    return FEDOROV_OK;
}

int fedorov_model_individual(fedorov_model *m, const double *eta, double *individual) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_individual", [&]() -> std::string {
        if (!individual) return "the output array is NULL";
        int j = 0;
        for (size_t i = 0; i < m->model.parameters.size(); i++) {
            const pharmacometrics::Parameter &p = m->model.parameters[i];
            double v = p.value;
            if (p.iiv != FEDOROV_IIV_NONE) {
                const double e = eta ? eta[j] : 0.0;
                if (!std::isfinite(e))
                    return "eta " + std::to_string(j) + " (the random effect on " +
                           pharmacometrics::parameter_name(p.id) + ") is not finite";
                v = p.iiv == FEDOROV_IIV_EXPONENTIAL    ? p.value * std::exp(e)
                    : p.iiv == FEDOROV_IIV_PROPORTIONAL ? p.value * (1.0 + e)
                                                        : p.value + e;
                j++;
            }
            individual[i] = v;
        }
        return "";
    });
}

int fedorov_model_predict(fedorov_model *m, int arm, int response, const double *individual, int ntimes,
                          const double *times, double *out) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(m->model.message, "fedorov_model_predict", [&]() -> std::string {
        const std::string whole = pharmacometrics::check_model(m->model);
        if (!whole.empty()) return whole;
        const Model &model = m->model;
        if (arm < 1 || arm > static_cast<int>(model.arms.size()))
            return "arm " + std::to_string(arm) + ": the model has arms 1 to " + std::to_string(model.arms.size());
        if (response < 1 || response > model.nresponses())
            return "response " + std::to_string(response) + ": the model has " +
                   (model.nresponses() == 2 ? "responses 1 (C) and 2 (E)" : "response 1 (C) alone");
        if (ntimes < 0 || (ntimes > 0 && (!times || !out))) return "ntimes, times or out is out of bounds";
        std::vector<double> values;
        for (size_t i = 0; i < model.parameters.size(); i++) {
            const double v = individual ? individual[i] : model.parameters[i].value;
            const std::string why = pharmacometrics::check_parameter_value(model.parameters[i].id, v);
            if (!why.empty())
                return std::string("individual parameter ") +
                       pharmacometrics::parameter_name(model.parameters[i].id) + " = " +
                       pharmacometrics::format_number(v) + " " + why;
            values.push_back(v);
        }
        for (int k = 0; k < ntimes; k++)
            if (!std::isfinite(times[k])) return "time " + std::to_string(k + 1) + " is not finite";
        std::vector<double> result(ntimes);
        for (int k = 0; k < ntimes; k++)
            result[k] = pharmacometrics::predict(model, values.data(), arm - 1, response - 1, times[k]);
        std::copy(result.begin(), result.end(), out);
        return "";
    });
}

}  // extern "C"
