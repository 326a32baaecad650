// The seven models of the PopED reference files (tests/data/model/poped),
// built through the C API, and small helpers shared by the model tests.
#ifndef FEDOROV_TESTS_MODEL_REFERENCE_MODELS_H
#define FEDOROV_TESTS_MODEL_REFERENCE_MODELS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fedorov_model.h"

namespace model_test {

// Lets ModelPtr release the handle through the C API, also when an assertion leaves the test
// early.
struct ModelDeleter {
    void operator()(fedorov_model *m) const { fedorov_model_free(m); }
};
struct CandidatesDeleter {
    void operator()(fedorov_model_candidates *c) const { fedorov_model_candidates_free(c); }
};
using ModelPtr = std::unique_ptr<fedorov_model, ModelDeleter>;
using CandidatesPtr = std::unique_ptr<fedorov_model_candidates, CandidatesDeleter>;

// EXPECT rather than ASSERT, since a fatal assertion can only return from a void function and this
// one returns the model. The structure is set first; parameters, random effects, errors and arms
// are added by the helpers below.
inline ModelPtr new_model(const fedorov_model_structure &s) {
    fedorov_model *m = nullptr;
    EXPECT_EQ(fedorov_model_create(&m), FEDOROV_OK);
    EXPECT_EQ(fedorov_model_set_structure(m, &s), FEDOROV_OK) << fedorov_model_message(m);
    return ModelPtr(m);
}

// A failed ASSERT here returns from this helper alone: the caller carries on building, with the
// failure recorded. Passing estimated = 0 marks a known value, as m4 does for F.
inline void set(fedorov_model *m, const char *name, double value, int estimated = 1) {
    ASSERT_EQ(fedorov_model_set_parameter(m, name, value, estimated), FEDOROV_OK) << fedorov_model_message(m);
}
inline void iiv(fedorov_model *m, const char *name, double variance, int form = FEDOROV_IIV_EXPONENTIAL) {
    ASSERT_EQ(fedorov_model_set_random_effect(m, name, form, variance, 1), FEDOROV_OK) << fedorov_model_message(m);
}
// a is the additive part and b the proportional one: m4 gives only a, m2 passes a = 0 and b =
// 0.04, and the combined form uses both. Both are flagged as estimated.
inline void error(fedorov_model *m, int response, int form, double a, double b = 0.0) {
    ASSERT_EQ(fedorov_model_set_error(m, response, form, a, 1, b, 1), FEDOROV_OK) << fedorov_model_message(m);
}
// Each dose is time, amount and infusion duration, with duration 0 where nothing is infused. The
// arm points into doses, which lives until this call returns.
inline void arm(fedorov_model *m, std::vector<fedorov_dose> doses, double interval = 0.0) {
    fedorov_arm a{nullptr, static_cast<int>(doses.size()), doses.data(), interval};
    ASSERT_EQ(fedorov_model_add_arm(m, &a), FEDOROV_OK) << fedorov_model_message(m);
}

// Value-initialization zeroes whatever is not assigned here. Elimination is always by clearance; a
// test that wants another form changes the returned struct before passing it to new_model, as the
// singularity test does.
inline fedorov_model_structure structure(int compartments, int input, int effect = FEDOROV_EFFECT_NONE,
                                         int lag = 0, int bioavailability = 0) {
    fedorov_model_structure s{};
    s.compartments = compartments;
    s.input = input;
    s.elimination = FEDOROV_ELIMINATION_CL;
    s.lag = lag;
    s.bioavailability = bioavailability;
    s.effect = effect;
    return s;
}

// m1: one compartment, first-order absorption, 100 mg at 0, combined error.
inline ModelPtr m1() {
    ModelPtr m = new_model(structure(1, FEDOROV_INPUT_FIRST_ORDER));
    set(m.get(), "KA", 1.5);
    set(m.get(), "CL", 2);
    set(m.get(), "V", 20);
    iiv(m.get(), "KA", 0.25);
    iiv(m.get(), "CL", 0.09);
    iiv(m.get(), "V", 0.04);
    error(m.get(), 1, FEDOROV_ERROR_COMBINED, 0.01, 0.01);
    arm(m.get(), {{0.0, 100.0, 0.0}});
    return m;
}

// m2: one compartment, IV bolus 500 mg, proportional error.
inline ModelPtr m2() {
    ModelPtr m = new_model(structure(1, FEDOROV_INPUT_BOLUS));
    set(m.get(), "CL", 5);
    set(m.get(), "V", 50);
    iiv(m.get(), "CL", 0.1);
    iiv(m.get(), "V", 0.05);
    error(m.get(), 1, FEDOROV_ERROR_PROPORTIONAL, 0.0, 0.04);
    arm(m.get(), {{0.0, 500.0, 0.0}});
    return m;
}

// m3: two compartments, 1000 mg infused over 1 h, random effects on CL and V.
inline ModelPtr m3() {
    ModelPtr m = new_model(structure(2, FEDOROV_INPUT_INFUSION));
    set(m.get(), "CL", 10);
    set(m.get(), "V", 30);
    set(m.get(), "Q2", 15);
    set(m.get(), "V2", 100);
    iiv(m.get(), "CL", 0.09);
    iiv(m.get(), "V", 0.09);
    error(m.get(), 1, FEDOROV_ERROR_COMBINED, 0.25, 0.01);
    // The third value, 1.0, is the infusion's length in hours; the bolus and oral models leave it
    // 0.
    arm(m.get(), {{0.0, 1000.0, 1.0}});
    return m;
}

// m4: one compartment, first-order absorption, 4 x 100 mg every 12 h, F = 0.8
// known, additive error.
inline ModelPtr m4() {
    // The last two arguments are lag = 0 and bioavailability = 1, which gives this model its F
    // parameter.
    ModelPtr m = new_model(structure(1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_NONE, 0, 1));
    set(m.get(), "KA", 1);
    set(m.get(), "CL", 3);
    set(m.get(), "V", 40);
    set(m.get(), "F", 0.8, 0);
    iiv(m.get(), "CL", 0.09);
    iiv(m.get(), "V", 0.04);
    error(m.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.05);
    arm(m.get(), {{0.0, 100.0, 0.0}, {12.0, 100.0, 0.0}, {24.0, 100.0, 0.0}, {36.0, 100.0, 0.0}});
    return m;
}

// m5: IV bolus 100 mg driving a direct Emax effect.
inline ModelPtr m5() {
    ModelPtr m = new_model(structure(1, FEDOROV_INPUT_BOLUS, FEDOROV_EFFECT_EMAX));
    set(m.get(), "CL", 2);
    set(m.get(), "V", 10);
    set(m.get(), "E0", 10);
    set(m.get(), "EMAX", 50);
    set(m.get(), "EC50", 5);
    iiv(m.get(), "CL", 0.09);
    iiv(m.get(), "V", 0.04);
    iiv(m.get(), "EC50", 0.16);
    // Response 1 is the concentration and response 2 the effect, each with its own error model.
    error(m.get(), 1, FEDOROV_ERROR_PROPORTIONAL, 0.0, 0.01);
    error(m.get(), 2, FEDOROV_ERROR_ADDITIVE, 4.0);
    arm(m.get(), {{0.0, 100.0, 0.0}});
    return m;
}

// m6: m1's model with a lag time, random effects on all four.
inline ModelPtr m6() {
    ModelPtr m = new_model(structure(1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_EFFECT_NONE, 1, 0));
    set(m.get(), "KA", 2);
    set(m.get(), "CL", 2);
    set(m.get(), "V", 20);
    set(m.get(), "TLAG", 0.5);
    iiv(m.get(), "KA", 0.2);
    iiv(m.get(), "CL", 0.09);
    iiv(m.get(), "V", 0.04);
    iiv(m.get(), "TLAG", 0.1);
    error(m.get(), 1, FEDOROV_ERROR_COMBINED, 0.01, 0.01);
    arm(m.get(), {{0.0, 100.0, 0.0}});
    return m;
}

// m7: m1 with the CL-V covariance 0.03, estimated.
inline ModelPtr m7() {
    ModelPtr m = m1();
    // The covariance joins the random effects m1 has already given CL and V. With variances 0.09
    // and 0.04 it is a correlation of 0.03 / sqrt(0.0036) = 0.5, so the 2 by 2 block stays
    // positive definite.
    EXPECT_EQ(fedorov_model_set_covariance(m.get(), "CL", "V", 0.03, 1), FEDOROV_OK)
        << fedorov_model_message(m.get());
    return m;
}

// The candidate of m whose samples are exactly times (each measuring every
// response in responses): a group whose grid is the distinct times, taking
// them all (repeats allowed), and the one candidate with those times.
struct Protocol {
    // Owns the candidates, so matrices read from it must be used while the Protocol lives.
    CandidatesPtr set;
    // Counted from 1; 0 means the build failed or no candidate matched.
    int candidate = 0;
};

// For times {1, 1, 4} the grid is {1, 4} and each candidate takes three samples including both
// grid times, which leaves {1, 1, 4} and {1, 4, 4}; the loop at the end picks the first.
inline Protocol protocol(const fedorov_model *m, const std::vector<double> &times, std::vector<int> responses,
                         int fim, int threads = 1) {
    std::vector<double> grid = times;
    std::sort(grid.begin(), grid.end());
    // std::unique removes only adjacent repeats, hence the sort before it.
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    fedorov_sampling_group g{};
    g.nresponses = static_cast<int>(responses.size());
    g.responses = responses.data();
    g.ntimes = static_cast<int>(grid.size());
    g.times = grid.data();
    // Equal bounds fix the number of samples, counting repeats, while the required times below
    // rule out candidates that skip a grid time.
    g.min_samples = g.max_samples = static_cast<int>(times.size());
    g.replicates = 1;
    g.nrequired = static_cast<int>(grid.size());
    g.required = grid.data();
    fedorov_model_candidate_options o;
    fedorov_model_candidate_options_init(&o);
    o.fim = fim;
    o.threads = threads;
    fedorov_model_candidates *c = nullptr;
    EXPECT_EQ(fedorov_model_candidates_create(&c), FEDOROV_OK);
    Protocol out;
    // Ownership passes before the build, so the early return below still frees the set; c stays
    // usable as a plain alias.
    out.set.reset(c);
    const int status = fedorov_model_candidates_build(c, m, 1, &g, &o);
    EXPECT_EQ(status, FEDOROV_OK) << fedorov_model_candidates_message(c);
    if (status != FEDOROV_OK) return out;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 1; k <= fedorov_model_candidates_count(c); k++) {
        // Samples are counted per response, so two responses at three times give 6 / 2 = 3 times.
        const int n = fedorov_model_candidates_nsamples(c, k) / static_cast<int>(responses.size());
        const double *t = fedorov_model_candidates_times(c, k);
        // Exact comparison of doubles is enough, as the grid was copied from these same times. The
        // sizes are compared first, so std::equal reads t only when the lengths agree.
        if (n == static_cast<int>(sorted.size()) && std::equal(sorted.begin(), sorted.end(), t)) out.candidate = k;
    }
    EXPECT_GT(out.candidate, 0) << "no candidate has the protocol's times";
    return out;
}

// max_ij |A_ij - B_ij| / sqrt(A_ii A_jj), over the entries whose scale is
// positive.
inline double scaled_difference(const std::vector<double> &a, const double *b, int p) {
    // Only a, the reference, sets the scale: with A_ii = 4 and A_jj = 9, a difference of 0.006
    // counts as 0.006 / 6 = 0.001. This makes one tolerance fit parameters of very different
    // magnitudes.
    double worst = 0.0;
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++) {
            // The absolute value keeps the root real if a diagonal entry is negative; a zero
            // diagonal gives scale 0, and the entry is passed over rather than divided by zero.
            const double scale = std::sqrt(std::fabs(a[i * p + i] * a[j * p + j]));
            if (scale > 0.0) worst = std::max(worst, std::fabs(a[i * p + j] - b[i * p + j]) / scale);
        }
    return worst;
}

inline std::string data_path(const std::string &relative) {
    // Without the environment variable the path is relative to the working directory, so the tests
    // must then run from the directory that holds tests/data.
    const char *root = std::getenv("FEDOROV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/" + relative;
}

}  // namespace model_test

#endif
