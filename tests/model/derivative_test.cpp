// The exact derivatives of every model family's prediction (the jets that
// the Fisher matrices are made of) against central differences of the
// library's own predictions (fedorov_model_predict): first derivatives with
// steps of 1e-5 of each parameter, second derivatives with steps of 1e-4.
#include "model.h"
#include "reference_models.h"
#include "structural.h"

using namespace model_test;

namespace {

// One test case: a model structure, its parameter values, and the dosing and times at which
// check_family differentiates. The values are pairs of name and number and are set by name, so
// their order here need not be the model's own; check_family reads them back in the model's order.
// An interval of 0 is used by the cases without steady state, and the steady ones give 12 or 24.
struct Family {
    const char *name;
    fedorov_model_structure structure;
    std::vector<std::pair<const char *, double>> values;
    std::vector<fedorov_dose> doses;
    double interval;
    std::vector<double> times;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in Family's namespace; without it the listing would show the raw bytes of the
// struct.
void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

// The structure is taken by value, so the change is made to a copy, which lets the tables below
// nest the call inside an initializer.
fedorov_model_structure with_elimination(fedorov_model_structure s, int elimination) {
    s.elimination = elimination;
    return s;
}

// These tables, and times below, have to stay above families and effects: objects in one source
// file are initialized in order of definition, and the cases copy from them. Here CL / V = 2 / 20
// = 0.1, the value that bolus_1_ke gives KE directly and that the ka of oral_1_near_limit, 0.1003,
// lies close to.
const std::vector<std::pair<const char *, double>> one = {{"CL", 2.0}, {"V", 20.0}};
const std::vector<std::pair<const char *, double>> two = {{"CL", 4.0}, {"V", 20.0}, {"Q2", 6.0}, {"V2", 50.0}};
const std::vector<std::pair<const char *, double>> three = {{"CL", 4.0},  {"V", 20.0}, {"Q2", 6.0},
                                                            {"V2", 50.0}, {"Q3", 1.5}, {"V3", 120.0}};

std::vector<std::pair<const char *, double>> plus(std::vector<std::pair<const char *, double>> a,
                                                  const std::vector<std::pair<const char *, double>> &b) {
    // The by-value parameter is the working copy, so the shared constants passed as the first
    // argument stay unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<double> times = {0.3, 1.1, 2.5, 7.0, 13.0, 30.0};

// The times surround the events: 1.9 and 2.1 lie either side of the end of a 2 h infusion, and
// 12.7 falls within the second one. A new time should not sit on a dose time plus tlag, because
// stepping tlag would then put the two sides of a difference on different branches of the curve.
const Family families[] = {
    {"bolus_1", structure(1, FEDOROV_INPUT_BOLUS), one, {{0, 100, 0}, {12, 50, 0}}, 0, times},
    {"bolus_1_ke",
     with_elimination(structure(1, FEDOROV_INPUT_BOLUS), FEDOROV_ELIMINATION_KE),
     {{"KE", 0.1}, {"V", 20.0}},
     {{0, 100, 0}},
     0,
     times},
    {"infusion_1",
     structure(1, FEDOROV_INPUT_INFUSION),
     one,
     {{0, 100, 2.0}, {12, 100, 2.0}},
     0,
     {0.5, 1.9, 2.1, 12.7, 20.0}},
    {"oral_1_lag_f",
     structure(1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_NONE, 1, 1),
     plus({{"ka", 1.3}, {"tlag", 0.2}, {"F", 0.7}}, one),
     {{0, 100, 0}, {12, 100, 0}},
     0,
     times},
    {"oral_1_ke",
     with_elimination(structure(1, FEDOROV_INPUT_FIRST_ORDER), FEDOROV_ELIMINATION_KE),
     {{"ka", 0.9}, {"KE", 0.15}, {"V", 20.0}},
     {{0, 100, 0}},
     0,
     times},
    // |ka - ke| t below 1/4 at every time: the limit form throughout.
    {"oral_1_near_limit",
     structure(1, FEDOROV_INPUT_FIRST_ORDER),
     plus({{"ka", 0.1003}}, one),
     {{0, 100, 0}},
     0,
     times},
    {"bolus_2", structure(2, FEDOROV_INPUT_BOLUS), two, {{0, 100, 0}}, 0, times},
    {"infusion_2", structure(2, FEDOROV_INPUT_INFUSION), two, {{0, 100, 1.5}}, 0, {0.5, 1.4, 1.6, 6.0, 30.0}},
    {"oral_2",
     structure(2, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_NONE, 1, 0),
     plus({{"ka", 1.1}, {"tlag", 0.25}}, two),
     {{0, 100, 0}},
     0,
     times},
    {"bolus_3", structure(3, FEDOROV_INPUT_BOLUS), three, {{0, 100, 0}}, 0, times},
    {"infusion_3", structure(3, FEDOROV_INPUT_INFUSION), three, {{0, 100, 1.0}}, 0, {0.5, 1.5, 6.0, 30.0}},
    {"oral_3",
     structure(3, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_NONE, 0, 1),
     plus({{"ka", 0.8}, {"F", 0.6}}, three),
     {{0, 100, 0}, {8, 100, 0}},
     0,
     times},
    {"steady_bolus_2", structure(2, FEDOROV_INPUT_BOLUS), two, {{0, 100, 0}}, 12, {0.5, 3.0, 11.9, 12.0, 15.0}},
    {"steady_infusion_1",
     structure(1, FEDOROV_INPUT_INFUSION),
     one,
     {{0, 100, 2.0}},
     12,
     {0.5, 1.9, 2.5, 11.0, 13.0}},
    {"steady_oral_1",
     structure(1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_NONE, 1, 0),
     plus({{"ka", 1.2}, {"tlag", 0.4}}, one),
     {{0, 100, 0}},
     24,
     {0.2, 1.0, 5.0, 23.0, 30.0}},
    {"steady_oral_2_near",
     structure(2, FEDOROV_INPUT_FIRST_ORDER),
     plus({{"ka", 0.0772}}, two),
     {{0, 100, 0}},
     12,
     {0.5, 3.0, 11.0}},
    {"steady_infusion_3", structure(3, FEDOROV_INPUT_INFUSION), three, {{0, 100, 3.0}}, 12, {1.0, 6.0}},
};

// The effect models on the one-compartment bolus (response 2).
const Family effects[] = {
    {"linear",
     structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_LINEAR),
     plus(one, {{"E0", 3.0}, {"slope", 0.8}}),
     {{0, 100, 0}},
     0,
     times},
    {"emax",
     structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_EMAX),
     plus(one, {{"E0", 3.0}, {"Emax", 40.0}, {"EC50", 2.0}}),
     {{0, 100, 0}},
     0,
     times},
    {"sigmoid_emax",
     structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_SIGMOID_EMAX),
     plus(one, {{"E0", 3.0}, {"Emax", 40.0}, {"EC50", 2.0}, {"gamma", 2.5}}),
     {{0, 100, 0}},
     0,
     times},
    {"imax",
     structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_IMAX),
     plus(one, {{"E0", 30.0}, {"Imax", 0.9}, {"IC50", 1.5}}),
     {{0, 100, 0}},
     0,
     times},
    {"sigmoid_imax_oral_2",
     structure(2, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_SIGMOID_IMAX),
     plus(plus({{"ka", 1.1}}, two), {{"E0", 30.0}, {"Imax", 0.9}, {"IC50", 1.5}, {"gamma", 0.7}}),
     {{0, 100, 0}},
     0,
     times},
};

// Serves both tables: the second error model is set just where the structure has an effect
// response.
ModelPtr model_of(const Family &f) {
    ModelPtr m = new_model(f.structure);
    for (const auto &v : f.values) set(m.get(), v.first, v.second);
    error(m.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.01);
    if (fedorov_model_nresponses(m.get()) == 2) error(m.get(), 2, FEDOROV_ERROR_ADDITIVE, 1.0);
    arm(m.get(), f.doses, f.interval);
    return m;
}

// Arm 1 here is the arm check_family reads as arms[0], since the C interface counts from 1. A
// failed call is recorded without ending the test, as a fatal assertion cannot be used in a
// function that returns a value.
double prediction(fedorov_model *m, int response, const std::vector<double> &values, double t) {
    double out = 0.0;
    EXPECT_EQ(fedorov_model_predict(m, 1, response, values.data(), 1, &t, &out), FEDOROV_OK)
        << fedorov_model_message(m);
    return out;
}

void check_family(const Family &f, int response) {
    ModelPtr m = model_of(f);
    const pharmacometrics::Model &model = m->model;
    const int n = static_cast<int>(model.parameters.size());
    // Taken from the model so that entry i belongs to parameters[i], the order in which prediction
    // receives its values.
    std::vector<double> values;
    for (const pharmacometrics::Parameter &p : model.parameters) values.push_back(p.value);
    for (double t : f.times) {
        SCOPED_TRACE("t = " + std::to_string(t));
        pharmacometrics::ParameterJets jets;
        // Each parameter is seeded as independent variable i of n, so y.gradient[i] and
        // y.second(i, j) follow the order of values although the jets are stored by parameter id.
        for (int i = 0; i < n; i++)
            jets.p[model.parameters[i].id] = pharmacometrics::Jet::variable(n, values[i], i);
        pharmacometrics::Jet y = pharmacometrics::concentration(model.structure, jets, model.arms[0], t);
        if (response == 2) y = pharmacometrics::effect(model.structure, jets, y);
        // Exact equality is intended: the jets must carry the same value, to the last bit, as the
        // plain prediction. The second difference on the diagonal relies on it by using y.value as
        // its centre point.
        EXPECT_EQ(y.value, prediction(m.get(), response, values, t));
        // Scales: the sensitivities theta_i df/dtheta_i.
        double scale = std::fabs(y.value);
        // Including the prediction itself keeps the tolerance above rounding noise where a
        // sensitivity is near zero. For bolus_1 at t = 0.3 the prediction is 5 exp(-0.03) = 4.85,
        // the CL sensitivity -0.15 and the V sensitivity -4.71, so the scale is 4.85 and first
        // derivatives may differ by 4.85e-8.
        for (int i = 0; i < n; i++) scale = std::max(scale, std::fabs(values[i] * y.gradient[i]));
        for (int i = 0; i < n; i++) {
            const double h = 1e-5 * values[i];
            std::vector<double> up = values, down = values;
            up[i] += h;
            down[i] -= h;
            // Dividing by the difference of the stored values, not by 2h, removes the rounding
            // made when h was added and subtracted.
            const double numeric =
                (prediction(m.get(), response, up, t) - prediction(m.get(), response, down, t)) /
                (up[i] - down[i]);
            EXPECT_NEAR(values[i] * y.gradient[i], values[i] * numeric, 1e-8 * scale)
                << "d/d" << pharmacometrics::parameter_name(model.parameters[i].id);
            // The lower triangle with its diagonal is enough, as second derivatives are symmetric.
            for (int j = 0; j <= i; j++) {
                const double hi = 1e-4 * values[i], hj = 1e-4 * values[j];
                // Moves parameter i by si steps and j by sj steps. When i equals j both moves land
                // on the same entry, so at(1, -1) is back at the centre.
                auto at = [&](double si, double sj) {
                    std::vector<double> v = values;
                    v[i] += si * hi;
                    v[j] += sj * hj;
                    return prediction(m.get(), response, v, t);
                };
                const double second = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4.0 * hi * hj);
                // Off the diagonal the four-corner formula is used, on it the three-point one.
                // Rounding of about 1e-16 divided by a squared relative step of 1e-8 leaves errors
                // near 1e-8, hence a looser tolerance than for first derivatives.
                const double second_ii = i == j ? (at(1, 0) - 2.0 * y.value + at(-1, 0)) / (hi * hi) : second;
                EXPECT_NEAR(values[i] * values[j] * y.second(i, j), values[i] * values[j] * second_ii,
                            1e-5 * scale)
                    << "d2/d" << pharmacometrics::parameter_name(model.parameters[i].id) << " d"
                    << pharmacometrics::parameter_name(model.parameters[j].id);
            }
        }
    }
}

class Derivatives : public testing::TestWithParam<Family> {};
TEST_P(Derivatives, ConcentrationAgainstCentralDifferences) { check_family(GetParam(), 1); }
// The case name becomes part of the test name, so it must be unique within its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, Derivatives, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });

class EffectDerivatives : public testing::TestWithParam<Family> {};
TEST_P(EffectDerivatives, EffectAgainstCentralDifferences) { check_family(GetParam(), 2); }
INSTANTIATE_TEST_SUITE_P(Effects, EffectDerivatives, testing::ValuesIn(effects),
                         [](const testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });

}  // namespace
