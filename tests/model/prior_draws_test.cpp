// fedorov_model_draw_scenarios: the program's scenarios bit for bit, the
// prior's moments, and every refusal.
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

#include "reference_models.h"

using namespace model_test;
using json = nlohmann::json;

namespace {

std::vector<double> draw(fedorov_model *m, const fedorov_model_prior *prior, int count, unsigned long long seed) {
    std::vector<double> values(static_cast<size_t>(count) * fedorov_model_nvalues(m));
    EXPECT_EQ(fedorov_model_draw_scenarios(m, prior, count, seed, values.data()), FEDOROV_OK)
        << fedorov_model_message(m);
    return values;
}

}  // namespace

// m1 has the typical values and the random effects of examples/pk/study.toml
// (its error differs, which the draw leaves alone): its scenarios are the
// ones the program drew for that study before the draw moved into the
// library (tests/data/model/prior_draws.json). The model's own prior and the
// same prior given explicitly draw the same values; the values without a
// prior stay the model's.
TEST(PriorDraws, TheProgramsScenariosBitForBit) {
    std::ifstream in(data_path("model/prior_draws.json"));
    ASSERT_TRUE(in) << "tests/data/model/prior_draws.json";
    const json fixture = json::parse(in);
    const ModelPtr m = m1();
    const int nvalues = fedorov_model_nvalues(m.get());
    const int count = fixture["draws"].get<int>();
    const std::vector<double> values = draw(m.get(), nullptr, count, fixture["seed"].get<unsigned long long>());
    std::vector<double> nominal(nvalues);
    fedorov_model_get_values(m.get(), nominal.data());
    for (int s = 0; s < count; s++) {
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(values[s * nvalues + i], fixture["typical"][s][i].get<double>()) << "scenario " << s + 1;
        for (int i = 3; i < nvalues; i++) EXPECT_EQ(values[s * nvalues + i], nominal[i]);
    }

    const int parameters[] = {0, 1, 2};
    const int forms[] = {FEDOROV_IIV_EXPONENTIAL, FEDOROV_IIV_EXPONENTIAL, FEDOROV_IIV_EXPONENTIAL};
    const double covariance[] = {0.25, 0, 0, 0, 0.09, 0, 0, 0, 0.04};
    const fedorov_model_prior own{3, parameters, forms, covariance};
    EXPECT_EQ(draw(m.get(), &own, count, 11), values);
    EXPECT_NE(draw(m.get(), nullptr, count, 12), values);
}

// A correlated prior of two forms, 40000 draws: log(CL / 2) and V - 20 have
// means 0 and the prior's covariance, within five standard errors (a sample
// variance's is sigma^2 sqrt(2 / n); a covariance's at most sqrt((s11 s22 +
// s12^2) / n)); ka, without a prior, keeps its value.
TEST(PriorDraws, TheDrawsHaveThePriorsMoments) {
    const ModelPtr m = m1();
    const int parameters[] = {1, 2};  // CL, V
    const int forms[] = {FEDOROV_IIV_EXPONENTIAL, FEDOROV_IIV_ADDITIVE};
    const double s11 = 0.09, s22 = 4.0, s12 = 0.3;
    const double covariance[] = {s11, s12, s12, s22};
    const fedorov_model_prior prior{2, parameters, forms, covariance};
    const int n = 40000, nvalues = fedorov_model_nvalues(m.get());
    const std::vector<double> values = draw(m.get(), &prior, n, 2024);
    double mean1 = 0, mean2 = 0, c11 = 0, c22 = 0, c12 = 0;
    for (int s = 0; s < n; s++) {
        ASSERT_EQ(values[s * nvalues], 1.5);
        const double a = std::log(values[s * nvalues + 1] / 2.0), b = values[s * nvalues + 2] - 20.0;
        mean1 += a / n;
        mean2 += b / n;
        c11 += a * a / n;
        c22 += b * b / n;
        c12 += a * b / n;
    }
    EXPECT_NEAR(mean1, 0.0, 5 * std::sqrt(s11 / n));
    EXPECT_NEAR(mean2, 0.0, 5 * std::sqrt(s22 / n));
    EXPECT_NEAR(c11, s11, 5 * s11 * std::sqrt(2.0 / n));
    EXPECT_NEAR(c22, s22, 5 * s22 * std::sqrt(2.0 / n));
    EXPECT_NEAR(c12, s12, 5 * std::sqrt((s11 * s22 + s12 * s12) / n));
}

// Each refusal: FEDOROV_BAD_ARGUMENT, a message naming what and what to try,
// and the caller's array as it was.
TEST(PriorDraws, Refusals) {
    struct Case {
        const char *name;
        std::function<int(fedorov_model *, double *)> call;
        const char *message;
    };
    static const int one[] = {1}, two[] = {1, 1}, cl_v[] = {1, 2}, out_of_range[] = {16};
    static const int exponential[] = {FEDOROV_IIV_EXPONENTIAL, FEDOROV_IIV_EXPONENTIAL}, bad_form[] = {7};
    static const int additive[] = {FEDOROV_IIV_ADDITIVE};
    static const double unit[] = {1.0}, diag[] = {0.09, 0, 0, 0.04}, asymmetric[] = {0.09, 0.01, 0.02, 0.04},
                        singular[] = {0.09, 0.06, 0.06, 0.04}, infinite[] = {INFINITY}, wide[] = {9.0};
    auto with = [](fedorov_model_prior prior, int count = 4) {
        return [prior, count](fedorov_model *m, double *v) {
            return fedorov_model_draw_scenarios(m, &prior, count, 1, v);
        };
    };
    const Case cases[] = {
        {"no_scenario",
         [](fedorov_model *m, double *v) { return fedorov_model_draw_scenarios(m, nullptr, 0, 1, v); },
         "count = 0: draw at least one scenario"},
        {"null_values",
         [](fedorov_model *m, double *) { return fedorov_model_draw_scenarios(m, nullptr, 2, 1, nullptr); },
         "the output array is NULL"},
        {"no_random_effects",
         [](fedorov_model *m, double *v) {
             for (const char *name : {"KA", "CL", "V"})
                 fedorov_model_set_random_effect(m, name, FEDOROV_IIV_NONE, 0, 0);
             return fedorov_model_draw_scenarios(m, nullptr, 2, 1, v);
         },
         "the model has no random effects, whose Omega would be the prior: give it random effects or pass a "
         "prior"},
        {"empty_prior", with({0, one, additive, unit}), "prior.n = 0: a prior needs at least one parameter"},
        {"null_covariance", with({1, one, additive, nullptr}), "must not be NULL"},
        {"index_out_of_range", with({1, out_of_range, additive, unit}),
         "prior.parameters[0] = 16: the model's structural parameters are 0 to 2"},
        {"repeated", with({2, two, exponential, diag}), "prior.parameters names CL twice"},
        {"bad_form", with({1, one, bad_form, unit}), "prior.forms[0] (CL) = 7: use FEDOROV_IIV_EXPONENTIAL"},
        {"asymmetric", with({2, cl_v, exponential, asymmetric}),
         "prior.covariance[0][1] = 0.01 differs from [1][0]: the covariance must be exactly symmetric"},
        {"not_finite", with({1, one, additive, infinite}), "prior.covariance[0][0] = inf is not finite"},
        {"singular", with({2, cl_v, exponential, singular}), "prior.covariance is not positive definite"},
        // CL = 2 + eta, sd 3: a negative clearance among the first draws.
        {"out_of_domain", with({1, one, additive, wide}, 50),
         "must be positive; the prior's additive form reaches values out of the parameter's domain: use the "
         "exponential form or a smaller variance"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ModelPtr m = m1();
        std::vector<double> values(50 * 16, -7.0);
        EXPECT_EQ(c.call(m.get(), values.data()), FEDOROV_BAD_ARGUMENT);
        EXPECT_NE(std::string(fedorov_model_message(m.get())).find(c.message), std::string::npos)
            << fedorov_model_message(m.get());
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == -7.0; }));
    }
    // A model that fails its check is refused with the check's message.
    const ModelPtr empty = new_model(structure(1, FEDOROV_INPUT_BOLUS));
    double value = 0;
    EXPECT_EQ(fedorov_model_draw_scenarios(empty.get(), nullptr, 1, 1, &value), FEDOROV_BAD_ARGUMENT);
    EXPECT_STRNE(fedorov_model_message(empty.get()), "");
    EXPECT_EQ(fedorov_model_draw_scenarios(nullptr, nullptr, 1, 1, &value), FEDOROV_BAD_ARGUMENT);
}
