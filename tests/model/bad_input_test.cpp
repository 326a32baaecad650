// Bad model input: each case one fault, a failure status, a message that
// names the field, and nothing changed or built (the model keeps its values,
// the candidate set stays empty).
#include <climits>
#include <functional>

#include "reference_models.h"

using namespace model_test;

namespace {

// A valid model and group to spoil: m1 (one compartment, oral) with the
// clinical grid, 2 to 4 samples.
struct Fixture {
    ModelPtr model = m1();
    std::vector<double> grid = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48};
    std::vector<int> responses = {1};
    std::vector<double> required;
    fedorov_sampling_group group{};
    fedorov_model_candidate_options options{};
    Fixture() {
        fedorov_model_candidate_options_init(&options);
        options.threads = 2;
    }
    void finish() {
        group.nresponses = static_cast<int>(responses.size());
        group.responses = responses.data();
        group.ntimes = static_cast<int>(grid.size());
        group.times = grid.data();
        if (group.min_samples == 0) group.min_samples = 2;
        if (group.max_samples == 0) group.max_samples = 4;
        group.nrequired = static_cast<int>(required.size());
        group.required = required.data();
    }
};

struct Case {
    const char *name;
    // Spoils the setup; returns the status of the model call that must fail,
    // or FEDOROV_OK when the fault shows at build.
    std::function<int(Fixture &)> spoil;
    int status;
    const char *message;  // a part of the message
};

const Case cases[] = {
    {"negative_clearance", [](Fixture &s) { return fedorov_model_set_parameter(s.model.get(), "CL", -2, 1); },
     FEDOROV_BAD_ARGUMENT, "parameter CL = -2 must be positive"},
    {"zero_volume", [](Fixture &s) { return fedorov_model_set_parameter(s.model.get(), "V", 0, 1); },
     FEDOROV_BAD_ARGUMENT, "parameter V = 0 must be positive"},
    {"nan_ka", [](Fixture &s) { return fedorov_model_set_parameter(s.model.get(), "ka", NAN, 1); },
     FEDOROV_BAD_ARGUMENT, "parameter ka = nan is not finite"},
    {"negative_sigma",
     [](Fixture &s) {
         return fedorov_model_set_error(s.model.get(), 1, FEDOROV_ERROR_COMBINED, 0.01, 1, -0.1, 1);
     },
     FEDOROV_BAD_ARGUMENT, "the residual error of response 1: b = -0.1 must be 0 or more"},
    {"no_part_of_a_combined_error",
     [](Fixture &s) { return fedorov_model_set_error(s.model.get(), 1, FEDOROV_ERROR_COMBINED, 0, 1, 0, 1); },
     FEDOROV_BAD_ARGUMENT, "has a = b = 0: give one part a positive value"},
    {"zero_additive_error",
     [](Fixture &s) { return fedorov_model_set_error(s.model.get(), 1, FEDOROV_ERROR_ADDITIVE, 0, 1, 0, 0); },
     FEDOROV_BAD_ARGUMENT, "a = 0 must be positive"},
    {"unknown_parameter", [](Fixture &s) { return fedorov_model_set_parameter(s.model.get(), "Vd", 3, 1); },
     FEDOROV_BAD_ARGUMENT, "no parameter \"Vd\": its parameters are ka, CL, V"},
    {"negative_omega",
     [](Fixture &s) {
         return fedorov_model_set_random_effect(s.model.get(), "CL", FEDOROV_IIV_EXPONENTIAL, -0.1, 1);
     },
     FEDOROV_BAD_ARGUMENT, "omega2_CL = -0.1"},
    {"non_symmetric_omega",
     [](Fixture &s) {
         const char *names[2] = {"CL", "V"};
         const double omega[4] = {0.09, 0.03, 0.0300001, 0.04};
         return fedorov_model_set_omega(s.model.get(), 2, names, nullptr, omega, nullptr);
     },
     FEDOROV_BAD_ARGUMENT, "Omega is not symmetric: entry (V, CL) is 0.0300001 but (CL, V) is 0.03"},
    {"singular_omega",
     [](Fixture &s) {
         const char *names[2] = {"CL", "V"};
         const double omega[4] = {0.09, 0.06, 0.06, 0.04};  // correlation 1
         return fedorov_model_set_omega(s.model.get(), 2, names, nullptr, omega, nullptr);
     },
     FEDOROV_BAD_ARGUMENT, "Omega is not positive definite"},
    {"covariance_too_large",
     [](Fixture &s) { return fedorov_model_set_covariance(s.model.get(), "CL", "V", 0.1, 1); }, FEDOROV_OK,
     "Omega is not positive definite: its factorisation fails at the random effect on V"},
    {"nothing_estimated",
     [](Fixture &s) {
         fedorov_model *m = s.model.get();
         for (const char *p : {"ka", "CL", "V"}) fedorov_model_set_parameter(m, p, 1.0 + (p[0] == 'V') * 9, 0);
         for (const char *p : {"ka", "CL", "V"}) fedorov_model_set_random_effect(m, p, FEDOROV_IIV_NONE, 0, 0);
         fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED, 0.01, 0, 0.01, 0);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "no value of the model is estimated"},
    {"empty_grid",
     [](Fixture &s) {
         s.grid.clear();
         return FEDOROV_OK;
     },
     FEDOROV_OK, "sampling group 1 has no sampling time"},
    {"k_larger_than_grid",
     [](Fixture &s) {
         s.grid = {1, 2, 4, 8};
         s.group.max_samples = 5;
         return FEDOROV_OK;
     },
     FEDOROV_OK, "sampling group 1 asks for up to 5 samples but its grid has 4 times"},
    {"dose_after_every_sample",
     [](Fixture &s) {
         ModelPtr late = new_model(structure(1, FEDOROV_INPUT_FIRST_ORDER));
         set(late.get(), "ka", 1.5);
         set(late.get(), "CL", 2);
         set(late.get(), "V", 20);
         error(late.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.01);
         arm(late.get(), {{72.0, 100.0, 0.0}});
         s.model = std::move(late);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "every dose of arm 1 (arm 1) acts after the last sampling time 48"},
    {"grid_not_increasing",
     [](Fixture &s) {
         s.grid = {1, 4, 2, 8};
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the grid must be strictly increasing, but time 3 (2) follows 4"},
    {"required_not_on_grid",
     [](Fixture &s) {
         s.required = {30};
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the required time 30 is not on the grid"},
    {"response_the_model_lacks",
     [](Fixture &s) {
         s.responses = {2};
         return FEDOROV_OK;
     },
     FEDOROV_OK, "measures response 2, which the model does not have"},
    {"constraints_exclude_everything",
     [](Fixture &s) {
         s.group.min_samples = s.group.max_samples = 4;
         s.group.min_spacing = 20;
         return FEDOROV_OK;
     },
     FEDOROV_OK, "meets the constraints"},
    {"memory_limit",
     [](Fixture &s) {
         s.options.memory_limit = 1000;
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the 375 candidates (1 arm x 375 choices of group 1) need"},
    {"more_than_the_engine_takes",
     [](Fixture &s) {
         s.grid.clear();
         for (int i = 0; i < 400; i++) s.grid.push_back(i);
         s.group.min_samples = s.group.max_samples = 6;
         return FEDOROV_OK;
     },
     FEDOROV_OK, "more than the engine's 2,147,483,647"},
    {"proportional_error_before_the_dose",
     [](Fixture &s) {
         fedorov_model_set_error(s.model.get(), 1, FEDOROV_ERROR_PROPORTIONAL, 0, 0, 0.01, 1);
         s.grid.insert(s.grid.begin(), 0.0);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the residual variance of response C at time 0 of arm 1 is 0"},
    {"exponential_error_before_the_dose",
     [](Fixture &s) {
         fedorov_model_set_error(s.model.get(), 1, FEDOROV_ERROR_EXPONENTIAL, 0.01, 1, 0, 0);
         s.grid.insert(s.grid.begin(), 0.0);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the prediction of response C at time 0 of arm 1 is 0, which an exponential"},
    {"exponential_random_effect_on_zero_lag",
     [](Fixture &s) {
         ModelPtr lagged = m6();
         set(lagged.get(), "tlag", 0.0);
         s.model = std::move(lagged);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the exponential random effect on tlag has no effect at tlag = 0"},
    {"lag_without_absorption",
     [](Fixture &s) {
         fedorov_model_structure st = structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_NONE, 1, 0);
         return fedorov_model_set_structure(s.model.get(), &st);
     },
     FEDOROV_BAD_ARGUMENT, "structure.lag needs first-order absorption"},
    {"infusion_without_duration",
     [](Fixture &s) {
         ModelPtr inf = m3();
         const fedorov_dose dose{0, 100, 0};
         const fedorov_arm a{"short", 1, &dose, 0};
         const int status = fedorov_model_add_arm(inf.get(), &a);
         s.model = std::move(inf);
         return status;
     },
     FEDOROV_BAD_ARGUMENT, "arm 2 (short), dose 1: the infusion's duration 0 must be positive"},
    {"estimated_sigma_never_sampled",
     [](Fixture &s) {
         s.model = m5();
         s.responses = {1};
         return FEDOROV_OK;
     },
     FEDOROV_OK, "the residual error of response E is estimated, but no sampling group measures that response"},
    {"no_error_for_a_response",
     [](Fixture &s) {
         ModelPtr pd = new_model(structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_LINEAR));
         for (const char *p : {"CL", "V", "E0", "slope"}) set(pd.get(), p, 1.0);
         error(pd.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.01);
         arm(pd.get(), {{0.0, 100.0, 0.0}});
         s.model = std::move(pd);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "response E (the effect) has no residual error"},
    {"missing_value",
     [](Fixture &s) {
         ModelPtr bare = new_model(structure(2, FEDOROV_INPUT_BOLUS));
         set(bare.get(), "CL", 1);
         set(bare.get(), "V", 10);
         set(bare.get(), "Q2", 1);
         error(bare.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.01);
         arm(bare.get(), {{0.0, 100.0, 0.0}});
         s.model = std::move(bare);
         return FEDOROV_OK;
     },
     FEDOROV_OK, "parameter V2 has no value"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class BadModelInput : public testing::TestWithParam<Case> {};

TEST_P(BadModelInput, RefusedWithAMessageNamingTheFieldAndNothingBuilt) {
    const Case &c = GetParam();
    Fixture s;
    std::vector<double> before(fedorov_model_nvalues(s.model.get()));
    fedorov_model_get_values(s.model.get(), before.data());
    const fedorov_model *original = s.model.get();
    const int status = c.spoil(s);
    if (c.status != FEDOROV_OK) {
        EXPECT_EQ(status, c.status);
        EXPECT_NE(std::string(fedorov_model_message(s.model.get())).find(c.message), std::string::npos)
            << fedorov_model_message(s.model.get());
        if (s.model.get() == original) {
            std::vector<double> after(before.size());
            fedorov_model_get_values(s.model.get(), after.data());
            for (size_t i = 0; i < before.size(); i++)
                EXPECT_TRUE(after[i] == before[i] || (std::isnan(after[i]) && std::isnan(before[i])));
        }
        return;
    }
    s.finish();
    fedorov_model_candidates *raw = nullptr;
    ASSERT_EQ(fedorov_model_candidates_create(&raw), FEDOROV_OK);
    CandidatesPtr cands(raw);
    EXPECT_EQ(fedorov_model_candidates_build(cands.get(), s.model.get(), 1, &s.group, &s.options),
              FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(std::string(fedorov_model_candidates_message(cands.get())).find(c.message), std::string::npos)
        << fedorov_model_candidates_message(cands.get());
    EXPECT_EQ(fedorov_model_candidates_count(cands.get()), 0);
    EXPECT_EQ(fedorov_model_candidates_fisher(cands.get(), 1), nullptr);
    fedorov_candidates *set = nullptr;
    EXPECT_EQ(fedorov_model_candidates_engine_set(cands.get(), 100, &set), FEDOROV_BAD_ARGUMENT);
    EXPECT_EQ(set, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadModelInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A failed set_values leaves every value as it was; a good one changes them.
TEST(BadModelInput, SetValuesIsAllOrNothing) {
    ModelPtr m = m7();
    const int n = fedorov_model_nvalues(m.get());
    std::vector<double> values(n), after(n);
    fedorov_model_get_values(m.get(), values.data());
    std::vector<double> spoiled = values;
    spoiled[0] = 3.0;  // ka: fine
    spoiled[6] = 0.5;  // omega_CL_V beyond sqrt(0.09 * 0.04)
    EXPECT_EQ(fedorov_model_set_values(m.get(), spoiled.data()), FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(std::string(fedorov_model_message(m.get())).find("not positive definite"), std::string::npos);
    fedorov_model_get_values(m.get(), after.data());
    EXPECT_EQ(after, values);
    EXPECT_STREQ(fedorov_model_value_name(m.get(), 6), "omega_CL_V");
    spoiled[6] = 0.01;
    EXPECT_EQ(fedorov_model_set_values(m.get(), spoiled.data()), FEDOROV_OK);
    EXPECT_STREQ(fedorov_model_message(m.get()), "");
    fedorov_model_get_values(m.get(), after.data());
    EXPECT_EQ(after, spoiled);
}

}  // namespace
