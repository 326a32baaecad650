// The criteria through the engine API: fedorov_optimise with a
// fedorov_criterion, and fedorov_criterion_certificate. Expected designs come
// from closed forms (each cited where it is used) or from the D-criterion,
// which ED with one scenario and Ds with every parameter of interest are.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_run.h"
#include "engine/problems.h"
#include "fedorov.h"
#include "pk_scenarios.h"

namespace {

using fedorov_test::CandidateSetPtr;
using fedorov_test::CandidateTable;
using fedorov_test::DesignPtr;

CandidateSetPtr set_of(const CandidateTable &table, int N = 1) {
    fedorov_candidates *set = nullptr;
    EXPECT_EQ(fedorov_candidates_from_memory(table.count(), table.p, N, table.ntps.data(), table.times.data(),
                                             table.fisher.data(), &set),
              FEDOROV_OK);
    return CandidateSetPtr(set);
}

// (1, x, ..., x^degree) on the points of [-1, 1] spaced by 1 / (points - 1) * 2.
CandidateTable polynomial(int degree, int points) {
    CandidateTable table;
    table.p = degree + 1;
    for (int i = 0; i < points; i++) {
        const double x = (2.0 * i - (points - 1)) / (points - 1);
        std::vector<double> f(degree + 1, 1.0);
        for (int k = 1; k <= degree; k++) f[k] = f[k - 1] * x;
        table.add({x}, fedorov_test::outer(f));
    }
    return table;
}

struct Messages {
    std::string text;
    static void gather(void *context, const char *message) { static_cast<Messages *>(context)->text += message; }
};

struct Outcome {
    int status = 0;
    DesignPtr design;
    std::string messages;
};

Outcome optimise(const fedorov_candidates *set, const fedorov_criterion *criterion, int threads = 1,
                 double tolerance = 1e-10) {
    fedorov_options options;
    fedorov_options_init(&options);
    options.threads = threads;
    options.tolerance = tolerance;
    options.refine = 1;  // D refines only when asked; the others always do
    options.criterion = criterion;
    Messages messages;
    options.message_handler = Messages::gather;
    options.message_context = &messages;
    fedorov_design *design = nullptr;
    Outcome run;
    run.status = fedorov_optimise(set, &options, &design);
    run.design.reset(design);
    run.messages = messages.text;
    return run;
}

// The design's weight on candidate c (1-based), 0 when absent.
double weight_on(const fedorov_design &d, int c) {
    for (int i = 0; i < d.nprot; i++)
        if (d.candidates[i] == c) return d.frequencies[i];
    return 0.0;
}

// Ds for the highest coefficient of a polynomial of degree d on [-1, 1] is
// supported on the Chebyshev extrema cos(j pi / d), j = 0..d, with weights
// 1/(2d) at the two ends and 1/d inside (Kiefer and Wolfowitz 1959;
// Pukelsheim 1993, sec. 9.12). On 41 points of [-1, 1] (spacing 0.05) the
// extrema of d = 2 and 3 are grid points: 0 and +-1/2.
TEST(Criteria, DsForTheHighestCoefficientIsTheChebyshevDesign) {
    for (int degree : {2, 3}) {
        SCOPED_TRACE(degree);
        const int points = 41;
        const CandidateSetPtr set = set_of(polynomial(degree, points));
        fedorov_criterion ds;
        fedorov_criterion_init(&ds);
        ds.kind = FEDOROV_CRITERION_DS;
        const int highest = degree + 1;
        ds.ninterest = 1;
        ds.interest = &highest;
        const Outcome run = optimise(set.get(), &ds);
        ASSERT_EQ(run.status, FEDOROV_OK) << run.messages;
        const fedorov_design &d = *run.design;
        EXPECT_EQ(d.criterion, FEDOROV_CRITERION_DS);
        EXPECT_EQ(d.nprot, degree + 1);
        for (int j = 0; j <= degree; j++) {
            const double x = std::cos(j * M_PI / degree);
            const int c = static_cast<int>(std::lround((x + 1.0) * 20.0)) + 1;
            EXPECT_NEAR(weight_on(d, c), j == 0 || j == degree ? 0.5 / degree : 1.0 / degree, 1e-8) << x;
        }
        EXPECT_DOUBLE_EQ(d.bound, 1.0);
        EXPECT_LE(d.max_variance, d.bound * (1.0 + 1e-10));
        // The variance of the highest coefficient's estimate at the optimum is
        // 2^(2(d-1)) (the Chebyshev polynomial's leading coefficient squared):
        // C = 2^-(2(d-1)).
        EXPECT_NEAR(d.criterion_value, -2.0 * (degree - 1) * std::log(2.0), 1e-9);
    }
}

// Quadratic regression (1, x, x^2) on [-1, 1], W = I: weight a at each of
// +-1 and 1 - 2a at 0 give M = [[1, 0, 2a], [0, 2a, 0], [2a, 0, 2a]], whose
// inverse has trace 1/(1 - 2a) + 1/(2a) + 1/(2a(1 - 2a)) = 1/(a(1 - 2a)),
// least at a = 1/4: 1/4, 1/2, 1/4 on -1, 0, 1 and tr M^-1 = 8.
TEST(Criteria, AWithTheIdentityOnQuadraticRegressionIsAQuarterAHalfAQuarter) {
    const CandidateSetPtr set = set_of(polynomial(2, 21));
    fedorov_criterion a;
    fedorov_criterion_init(&a);
    a.kind = FEDOROV_CRITERION_A;
    const Outcome run = optimise(set.get(), &a);
    ASSERT_EQ(run.status, FEDOROV_OK) << run.messages;
    const fedorov_design &d = *run.design;
    EXPECT_EQ(d.nprot, 3);
    EXPECT_NEAR(weight_on(d, 1), 0.25, 1e-8);
    EXPECT_NEAR(weight_on(d, 11), 0.5, 1e-8);
    EXPECT_NEAR(weight_on(d, 21), 0.25, 1e-8);
    EXPECT_NEAR(d.bound, 8.0, 1e-8);
    EXPECT_NEAR(d.criterion_value, -8.0, 1e-8);

    // W = I given as a packed matrix is the default; W = diag(0, 0, 1) asks
    // for the quadratic coefficient alone, whose variance (M^-1)_33 =
    // 1/(2a(1 - 2a)) is least at a = 1/4 too, where it is 4.
    const double identity[] = {1, 0, 1, 0, 0, 1};
    const double last[] = {0, 0, 0, 0, 0, 1};
    for (const double *w : {identity, last}) {
        a.weights = w;
        const Outcome weighted = optimise(set.get(), &a);
        ASSERT_EQ(weighted.status, FEDOROV_OK) << weighted.messages;
        EXPECT_NEAR(weight_on(*weighted.design, 11), 0.5, 1e-8);
        EXPECT_NEAR(weighted.design->bound, w == identity ? 8.0 : 4.0, 1e-8);
    }
}

// A criterion other than D is optimised by the refinement, which runs
// without refine = 1; the results file ends with its design's record.
TEST(Criteria, AnotherCriterionRefinesWithoutBeingAsked) {
    const CandidateSetPtr set = set_of(polynomial(2, 21));
    fedorov_criterion a;
    fedorov_criterion_init(&a);
    a.kind = FEDOROV_CRITERION_A;
    fedorov_options options;
    fedorov_options_init(&options);
    options.threads = 1;
    options.criterion = &a;
    const std::string results = testing::TempDir() + "criteria_refine_results.txt";
    options.results_file = results.c_str();
    fedorov_design *raw = nullptr;
    ASSERT_EQ(fedorov_optimise(set.get(), &options, &raw), FEDOROV_OK);
    const DesignPtr d(raw);
    EXPECT_NEAR(weight_on(*d, 11), 0.5, 1e-6);
    EXPECT_NEAR(d->bound, 8.0, 1e-6);
    EXPECT_GE(d->bound / d->max_variance, 1.0 / (1.0 + 1e-6));
    std::FILE *file = std::fopen(results.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    std::remove(results.c_str());
    EXPECT_NE(text.find("REFINEMENT  "), std::string::npos);
}

// ED with the one scenario of the candidates themselves and Ds with every
// parameter of interest are the D-criterion: the refined designs agree with
// D's (ED's arithmetic is D's with a weight of exactly 1: the same bits; Ds
// reaches a design that D's certificate proves optimal, though not
// necessarily D's weights, which the optimum does not fix).
TEST(Criteria, EdOfOneScenarioAndDsOfEveryParameterAreD) {
    const CandidateSetPtr set = set_of(fedorov_test::random_directions(300, 5, 17));
    fedorov_criterion d;
    fedorov_criterion_init(&d);
    const Outcome reference = optimise(set.get(), &d);
    ASSERT_EQ(reference.status, FEDOROV_OK) << reference.messages;
    const fedorov_design &r = *reference.design;
    EXPECT_EQ(r.criterion, FEDOROV_CRITERION_D);
    EXPECT_EQ(r.bound, 5.0);

    fedorov_criterion ed;
    fedorov_criterion_init(&ed);
    ed.kind = FEDOROV_CRITERION_ED;
    const fedorov_candidates *scenarios[] = {set.get()};
    ed.nscenarios = 1;
    ed.scenarios = scenarios;
    const Outcome by_ed = optimise(set.get(), &ed);
    ASSERT_EQ(by_ed.status, FEDOROV_OK) << by_ed.messages;
    ASSERT_EQ(by_ed.design->nprot, r.nprot);
    EXPECT_EQ(std::memcmp(by_ed.design->candidates, r.candidates, sizeof(int) * r.nprot), 0);
    EXPECT_EQ(std::memcmp(by_ed.design->frequencies, r.frequencies, sizeof(double) * r.nprot), 0);
    EXPECT_EQ(by_ed.design->criterion_value, r.criterion_value);

    fedorov_criterion ds;
    fedorov_criterion_init(&ds);
    ds.kind = FEDOROV_CRITERION_DS;
    const int every[] = {3, 1, 5, 2, 4};  // any order
    ds.ninterest = 5;
    ds.interest = every;
    const Outcome by_ds = optimise(set.get(), &ds);
    ASSERT_EQ(by_ds.status, FEDOROV_OK) << by_ds.messages;
    EXPECT_EQ(by_ds.design->bound, 5.0);
    EXPECT_NEAR(by_ds.design->criterion_value, r.criterion_value, 1e-9 * std::fabs(r.criterion_value));
    // Its design is D-optimal: D's certificate proves it.
    fedorov_certificate certificate;
    ASSERT_EQ(fedorov_certificate_compute(set.get(), by_ds.design->nprot, by_ds.design->candidates,
                                          by_ds.design->frequencies, 1, nullptr, &certificate),
              FEDOROV_OK);
    EXPECT_GE(certificate.efficiency_bound, 1.0 / (1.0 + 1e-9));
}

// The nuisance block may be singular at the optimum: parameters (a, b, c)
// where candidates of one kind inform (a, b) through (1, x, 0) and the
// others c alone. For (a, b) the optimum is the line's D-optimum, 1/2 on
// each of x = -1, 1, with C = I (log det 0), and no weight on c, whose
// block is then 0. The exchange's D-optimal start gives c a third.
TEST(Criteria, DsReachesAnOptimumWhoseNuisanceBlockIsSingular) {
    CandidateTable table;
    table.p = 3;
    for (int i = 0; i <= 10; i++) {
        const double x = -1.0 + 0.2 * i;
        table.add({x}, fedorov_test::outer({1.0, x, 0.0}));
    }
    for (int i = 1; i <= 3; i++) table.add({2.0 + i}, fedorov_test::outer({0.0, 0.0, 0.5 * i}));
    const CandidateSetPtr set = set_of(table);
    fedorov_criterion ds;
    fedorov_criterion_init(&ds);
    ds.kind = FEDOROV_CRITERION_DS;
    const int interest[] = {1, 2};
    ds.ninterest = 2;
    ds.interest = interest;
    const Outcome run = optimise(set.get(), &ds);
    ASSERT_EQ(run.status, FEDOROV_OK) << run.messages;
    const fedorov_design &d = *run.design;
    EXPECT_EQ(d.nprot, 2);
    EXPECT_NEAR(weight_on(d, 1), 0.5, 1e-9);
    EXPECT_NEAR(weight_on(d, 11), 0.5, 1e-9);
    EXPECT_NEAR(d.criterion_value, 0.0, 1e-9);
    EXPECT_LE(d.max_variance, 2.0 * (1.0 + 1e-10));

    // Its certificate: the c-candidates' variance is 0 (they say nothing of
    // (a, b)), the ends' 2.
    std::vector<double> variance(14);
    fedorov_criterion_figures figures;
    ASSERT_EQ(fedorov_criterion_certificate(set.get(), &ds, d.nprot, d.candidates, d.frequencies, 1,
                                            variance.data(), &figures),
              FEDOROV_OK);
    EXPECT_EQ(figures.kind, FEDOROV_CRITERION_DS);
    EXPECT_DOUBLE_EQ(figures.bound, 2.0);
    EXPECT_NEAR(figures.efficiency_bound, 1.0, 1e-9);
    for (int c = 11; c < 14; c++) EXPECT_EQ(variance[c], 0.0);
}

// A design without the parameters of interest is singular for Ds.
TEST(Criteria, CertificateRefusesADesignThatDoesNotEstimateTheInterest) {
    CandidateTable table;
    table.p = 2;
    table.add({1.0}, fedorov_test::outer({1.0, 0.0}));
    table.add({2.0}, fedorov_test::outer({0.0, 1.0}));
    const CandidateSetPtr set = set_of(table);
    fedorov_criterion ds;
    fedorov_criterion_init(&ds);
    ds.kind = FEDOROV_CRITERION_DS;
    const int second = 2;
    ds.ninterest = 1;
    ds.interest = &second;
    const int only_first = 1;
    const double one = 1.0;
    fedorov_criterion_figures figures;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_criterion_certificate(set.get(), &ds, 1, &only_first, &one, 1, nullptr, &figures),
              FEDOROV_NO_ADDITION);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("singular for the Ds-criterion"), std::string::npos);
}

// PK candidates (4 of 12 grid times, N = 400) under scenarios of the typical
// values: ka, CL, V scaled by exp(0.3 z) with z from a fixed sequence.
std::vector<CandidateSetPtr> pk_scenarios(int count) {
    const std::vector<double> grid = {0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24, 48};
    fedorov_test::Numbers z(2024);
    std::vector<std::array<double, 3>> factors;
    for (int s = 0; s < count; s++) {
        std::array<double, 3> f = {1.0, 1.0, 1.0};
        if (s > 0)
            for (double &x : f) x = std::exp(0.3 * z.next());
        factors.push_back(f);
    }
    std::vector<CandidateSetPtr> sets;
    for (fedorov_candidates *set : pkgen::pk_scenario_sets(grid, 4, 400, factors)) sets.emplace_back(set);
    EXPECT_EQ(static_cast<int>(sets.size()), count);
    return sets;
}

// Every criterion's outcome is the same, bit for bit, on 1, 2, 3 and 8
// threads, and reaches its bound.
TEST(Criteria, EveryCriterionIsTheSameForEveryThreadCount) {
    const std::vector<CandidateSetPtr> sets = pk_scenarios(4);
    ASSERT_EQ(sets.size(), 4u);
    std::vector<const fedorov_candidates *> scenarios;
    for (const CandidateSetPtr &s : sets) scenarios.push_back(s.get());
    const double weights[] = {0.4, 0.2, 0.2, 0.2};
    const int fixed_effects[] = {1, 2, 3};
    std::vector<double> w(36, 0.0);
    for (int i = 0; i < 8; i++) w[i * (i + 1) / 2 + i] = i < 3 ? 1.0 : 0.0;  // A for the fixed effects

    std::vector<fedorov_criterion> criteria(3);
    for (fedorov_criterion &c : criteria) fedorov_criterion_init(&c);
    criteria[0].kind = FEDOROV_CRITERION_ED;
    criteria[0].nscenarios = 4;
    criteria[0].scenarios = scenarios.data();
    criteria[0].scenario_weights = weights;
    criteria[1].kind = FEDOROV_CRITERION_DS;
    criteria[1].ninterest = 3;
    criteria[1].interest = fixed_effects;
    criteria[2].kind = FEDOROV_CRITERION_A;
    criteria[2].weights = w.data();
    for (const fedorov_criterion &c : criteria) {
        SCOPED_TRACE(fedorov_criterion_name(c.kind));
        const Outcome one = optimise(sets[0].get(), &c, 1, 1e-7);
        ASSERT_EQ(one.status, FEDOROV_OK) << one.messages;
        EXPECT_GE(one.design->bound / one.design->max_variance, 1.0 / (1.0 + 1e-7));
        for (int threads : {2, 3, 8}) {
            const Outcome many = optimise(sets[0].get(), &c, threads, 1e-7);
            ASSERT_EQ(many.status, FEDOROV_OK);
            const fedorov_design &a = *one.design, &b = *many.design;
            ASSERT_EQ(a.nprot, b.nprot) << threads;
            EXPECT_EQ(std::memcmp(a.candidates, b.candidates, sizeof(int) * a.nprot), 0);
            EXPECT_EQ(std::memcmp(a.frequencies, b.frequencies, sizeof(double) * a.nprot), 0);
            EXPECT_EQ(std::memcmp(&a.max_variance, &b.max_variance, sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(&a.criterion_value, &b.criterion_value, sizeof(double)), 0);
        }
    }
}

// Every fault of a criterion is refused before anything runs, with one
// message naming the field.
TEST(Criteria, BadCriteriaAreRefusedWithAMessageNamingTheField) {
    const CandidateSetPtr set = set_of(polynomial(2, 11));
    const CandidateSetPtr fewer = set_of(polynomial(2, 10));
    CandidateTable moved = polynomial(2, 11);
    std::swap(moved.times[3], moved.times[4]);  // the same matrices, candidates 4 and 5 swapped in time
    const CandidateSetPtr reordered = set_of(moved);
    const CandidateSetPtr scaled = set_of(polynomial(2, 11), 2);
    const fedorov_candidates *one[] = {set.get()};
    const fedorov_candidates *two[] = {set.get(), set.get()};
    const fedorov_candidates *with_fewer[] = {set.get(), fewer.get()};
    const fedorov_candidates *with_reordered[] = {set.get(), reordered.get()};
    const fedorov_candidates *with_scaled[] = {scaled.get()};
    const fedorov_candidates *with_null[] = {set.get(), nullptr};
    const int out_of_range[] = {4}, repeated[] = {1, 3, 1}, zero[] = {0};
    const double negative[] = {1.5, -0.5}, off_one[] = {0.5, 0.4}, zero_weight[] = {1.0, 0.0};
    const double indefinite[] = {1, 2, 1, 0, 0, 1}, nothing[] = {0, 0, 0, 0, 0, 0},
                 infinite[] = {1, 0, INFINITY, 0, 0, 1};
    struct Case {
        const char *name;
        fedorov_criterion c;
        const char *message;
    };
    auto with = [](int kind) {
        fedorov_criterion c;
        fedorov_criterion_init(&c);
        c.kind = kind;
        return c;
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, fedorov_criterion c, const char *message) {
        cases.push_back({name, c, message});
    };
    fedorov_criterion c = with(7);
    add("unknown kind", c, "criterion->kind is 7");
    c = with(FEDOROV_CRITERION_DS);
    add("empty interest", c,
        "criterion->ninterest (parameters of interest of Ds) is 0; it must be from 1 to p = 3");
    c.ninterest = 1;
    add("interest NULL", c, "criterion->interest is NULL while ninterest is 1");
    c.interest = out_of_range;
    add("interest out of range", c, "criterion->interest[0] is 4; parameters are numbered from 1 to p = 3");
    c.interest = zero;
    add("interest 0", c, "criterion->interest[0] is 0");
    c.ninterest = 3;
    c.interest = repeated;
    add("interest repeated", c, "criterion->interest lists parameter 1 twice");
    c.ninterest = 4;
    add("interest longer than p", c, "criterion->ninterest (parameters of interest of Ds) is 4");
    c = with(FEDOROV_CRITERION_A);
    c.ninterest = 1;
    c.interest = zero;
    add("interest with A", c, "criterion->ninterest is given, but the A-criterion reads no such field");
    c = with(FEDOROV_CRITERION_A);
    c.weights = indefinite;
    add("W indefinite", c, "is not positive semi-definite");
    c.weights = nothing;
    add("W zero", c, "criterion->weights (the weight matrix W of A) is 0");
    c.weights = infinite;
    add("W infinite", c, "criterion->weights[2] (the packed weight matrix W) is inf");
    c = with(FEDOROV_CRITERION_D);
    c.weights = nothing;
    add("W with D", c, "criterion->weights is given, but the D-criterion");
    c = with(FEDOROV_CRITERION_ED);
    add("no scenario", c, "criterion->nscenarios (scenarios of ED) is 0");
    c.nscenarios = 1;
    add("scenarios NULL", c, "criterion->scenarios is NULL while nscenarios is 1");
    c.nscenarios = 2;
    c.scenarios = with_null;
    add("a NULL scenario", c, "criterion->scenarios[1] is NULL");
    c.scenarios = with_fewer;
    add("fewer candidates", c,
        "criterion->scenarios[1] holds 10 candidates of p = 3 scaled by N = 1, the candidates 11");
    c.scenarios = with_reordered;
    add("candidates reordered", c, "criterion->scenarios[1], candidate 4: its sampling times differ");
    c.nscenarios = 1;
    c.scenarios = with_scaled;
    add("another N", c, "criterion->scenarios[0] holds 11 candidates of p = 3 scaled by N = 2");
    c.nscenarios = 2;
    c.scenarios = two;
    c.scenario_weights = negative;
    add("negative weight", c, "criterion->scenario_weights[1] is -0.5; a scenario's weight must be positive");
    c.scenario_weights = zero_weight;
    add("zero weight", c, "criterion->scenario_weights[1] is 0");
    c.scenario_weights = off_one;
    add("weights off 1", c, "the 2 criterion->scenario_weights sum to 0.9");
    c = with(FEDOROV_CRITERION_DS);
    c.scenarios = one;
    add("scenarios with Ds", c, "criterion->scenarios is given, but the Ds-criterion");

    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome run = optimise(set.get(), &k.c);
        EXPECT_EQ(run.status, FEDOROV_BAD_ARGUMENT);
        EXPECT_EQ(run.design, nullptr);
        EXPECT_EQ(run.messages.rfind("Invalid argument: fedorov_optimise: ", 0), 0u) << run.messages;
        EXPECT_NE(run.messages.find(k.message), std::string::npos) << run.messages;
        EXPECT_EQ(run.messages.find('\n'), run.messages.size() - 1) << "one message: " << run.messages;
        // The certificate checks the criterion alike.
        const int numbers[] = {1, 6, 11};
        const double thirds[] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
        fedorov_criterion_figures figures;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_criterion_certificate(set.get(), &k.c, 3, numbers, thirds, 1, nullptr, &figures),
                  FEDOROV_BAD_ARGUMENT);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(k.message), std::string::npos);
    }
}

TEST(Criteria, NamesOfTheKinds) {
    EXPECT_STREQ(fedorov_criterion_name(FEDOROV_CRITERION_D), "D");
    EXPECT_STREQ(fedorov_criterion_name(FEDOROV_CRITERION_ED), "ED");
    EXPECT_STREQ(fedorov_criterion_name(FEDOROV_CRITERION_DS), "Ds");
    EXPECT_STREQ(fedorov_criterion_name(FEDOROV_CRITERION_A), "A");
    EXPECT_EQ(fedorov_criterion_name(4), nullptr);
    EXPECT_EQ(fedorov_criterion_name(-1), nullptr);
}

}  // namespace
