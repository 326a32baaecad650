// The refinement's stopping rule, its limits and its optimum, checked against
// the library's own criterion (lik, matrace) and against the exact
// D-optimal designs of polynomial regression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "parallel/threads.h"
#include "refine/refinement.h"
#include "refine/regression_candidates.h"

using fedorov::SupportDesign;
using fedorov::refine::refine_design;
using fedorov::refine::RefineOutcome;
using fedorov::refine::RefineSettings;
using fedorov_test::Candidates;
using fedorov_test::Design;
using fedorov_test::ScratchFile;

namespace {

Candidates pk_candidates() {
    const std::string path = std::string(FEDOROV_EXAMPLES_DIR) + "/pk/candidates.txt";
    ScratchFile results("pk.txt");
    PROTOC *raw = readfich_R(path.c_str(), results.path(), 375, 8, 1200);
    EXPECT_NE(raw, nullptr);
    std::vector<fedorov_test::Candidate> list;
    for (int c = 0; c < 375; c++)
        list.push_back({{raw[c].tps, raw[c].tps + raw[c].ntps}, {raw[c].fisher, raw[c].fisher + 36}});
    PROTOC_array_free(raw, 375);
    return Candidates(8, list);
}

// Largest variance function over every candidate, by lik and matrace.
double largest_variance(const Candidates &cands, const SupportDesign &design) {
    Design pop(cands, design.points, design.weights);
    EXPECT_GT(lik(pop.get()), 0.0);
    double largest = 0.0;
    for (int c = 0; c < cands.count(); c++) largest = std::max(largest, matrace(c, cands.get(), pop.get()));
    return largest;
}

// The exchange algorithm's design from the greedy start (candidate 239):
// bound 0.99990, short of the optimum.
SupportDesign pk_exchange_design(const Candidates &cands) {
    const int protinit[2] = {1, 239};
    const double freq[1] = {1.0};
    POPROT *pop = initprot(cands.get(), protinit, freq);
    ScratchFile results("pk_exchange.txt");
    EXPECT_GE(main_opt(cands.get(), pop, results.path(), cands.count()), 0);
    SupportDesign design;
    for (int i = 0; i < pop->np; i++) {
        design.points.push_back(pop->num[i]);
        design.weights.push_back(pop->freq[i]);
    }
    POPROT_free(pop);
    return design;
}

SupportDesign first_candidates(int count) {
    SupportDesign design;
    for (int c = 0; c < count; c++) {
        design.points.push_back(c);
        design.weights.push_back(1.0 / count);
    }
    return design;
}

// Rank > 1 (population Fisher matrices, p = 8): for each tolerance the run
// ends when, and only when, max d <= p (1 + tolerance), and the certificate
// it reports is the library's own largest variance function.
TEST(Refinement, StoppingRuleOnThePkExample) {
    const Candidates cands = pk_candidates();
    struct Case {
        const char *start;
        SupportDesign design;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {"exchange design", pk_exchange_design(cands), 1e-6},
        {"exchange design", pk_exchange_design(cands), 1e-10},
        {"first 12 candidates", first_candidates(12), 1e-2},
        {"first 12 candidates", first_candidates(12), 1e-6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + ", tolerance " + std::to_string(c.tolerance));
        SupportDesign design = c.design;
        RefineSettings settings;
        settings.tolerance = c.tolerance;
        const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 8), design, settings);
        EXPECT_EQ(outcome.status, FEDOROV_OK);
        EXPECT_TRUE(outcome.polished);
        EXPECT_LE(outcome.max_variance, 8 * (1 + c.tolerance));
        const double independent = largest_variance(cands, design);
        EXPECT_NEAR(outcome.max_variance, independent, 1e-10 * independent);
        EXPECT_LE(design.points.size(), 36u);
    }
}

// The limits stop the run with their own status and the bound reached,
// which is then above the tolerance's; the run is reproducible bit for bit.
TEST(Refinement, LimitsStopWithTheirStatusAndTheBound) {
    const Candidates cands = pk_candidates();
    RefineSettings steps;
    steps.max_steps = 0;
    RefineSettings time;
    time.time_limit = 1e-12;
    for (const RefineSettings &settings : {steps, time}) {
        SupportDesign design = first_candidates(12);
        const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 8), design, settings);
        EXPECT_EQ(outcome.status, FEDOROV_LIMIT_REACHED);
        EXPECT_EQ(outcome.steps, 0);
        EXPECT_GT(outcome.max_variance, 8 * (1 + 1e-6));
        EXPECT_NEAR(outcome.max_variance, largest_variance(cands, design), 1e-10 * outcome.max_variance);
    }

    SupportDesign once = first_candidates(12), again = first_candidates(12);
    const RefineOutcome a = refine_design(*fedorov_test::criterion_of(cands, 8), once, RefineSettings{});
    const RefineOutcome b = refine_design(*fedorov_test::criterion_of(cands, 8), again, RefineSettings{});
    EXPECT_EQ(a.steps, b.steps);
    EXPECT_EQ(once.points, again.points);
    ASSERT_EQ(once.weights.size(), again.weights.size());
    EXPECT_EQ(std::memcmp(once.weights.data(), again.weights.data(), once.weights.size() * sizeof(double)), 0);
}

// The same bytes for every thread count of the scans (the grain lowered so
// that a small problem is split): the cubic surface on a 61 x 61 grid, from
// its greedy start.
TEST(Refinement, SameDesignForEveryThreadCount) {
    const fedorov_test::Candidates cands = fedorov_test::cubic_surface_candidates(61);
    SupportDesign reference;
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        fedorov::ThreadCountScope scope(threads, 1.0);
        SupportDesign design{{0, 60, 3660, 3720, 30, 1952, 2134, 3690, 902, 806}, std::vector<double>(10, 0.1)};
        RefineSettings settings;
        settings.threads = threads;
        const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 10), design, settings);
        EXPECT_EQ(outcome.status, FEDOROV_OK);
        if (threads == 1) {
            reference = design;
            continue;
        }
        EXPECT_EQ(design.points, reference.points);
        ASSERT_EQ(design.weights.size(), reference.weights.size());
        EXPECT_EQ(
            std::memcmp(design.weights.data(), reference.weights.data(), design.weights.size() * sizeof(double)),
            0);
    }
}

TEST(Refinement, SingularStartIsLeftAlone) {
    const Candidates cands = fedorov_test::polynomial_candidates(3, 21);
    SupportDesign design{{0, 20}, {0.5, 0.5}};
    const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 4), design, RefineSettings{});
    EXPECT_EQ(outcome.status, FEDOROV_NO_ADDITION);
    EXPECT_EQ(design.points, (std::vector<int>{0, 20}));
}

// Legendre P_n(x) by its three-term recurrence.
double legendre(int n, double x) {
    double previous = 1.0, current = x;
    if (n == 0) return 1.0;
    for (int k = 1; k < n; k++) {
        const double next = ((2 * k + 1) * x * current - k * previous) / (k + 1);
        previous = current;
        current = next;
    }
    return current;
}

// The exact D-optimal design of degree d on [-1, 1] (Guest 1958; Hoel
// 1958): weight 1/(d+1) on each root of (1 - x^2) P'_d(x) = d (P_{d-1}(x) -
// x P_d(x)), found here by bisection of the right-hand side.
std::vector<double> exact_support(int d) {
    auto g = [d](double x) { return legendre(d - 1, x) - x * legendre(d, x); };
    std::vector<double> roots = {-1.0};
    const int cells = 100000;
    for (int i = 1; i < cells - 1; i++) {
        double a = -1.0 + 2.0 * i / cells, b = -1.0 + 2.0 * (i + 1) / cells;
        if ((g(a) < 0) == (g(b) < 0)) continue;
        for (int k = 0; k < 100; k++) {
            const double mid = 0.5 * (a + b);
            ((g(a) < 0) == (g(mid) < 0) ? a : b) = mid;
        }
        roots.push_back(0.5 * (a + b));
    }
    roots.push_back(1.0);
    return roots;
}

// log det of sum w_i f(x_i) f(x_i)' by Gaussian elimination in long double.
double log_det(int d, const std::vector<double> &x, const std::vector<double> &w) {
    const int p = d + 1;
    std::vector<long double> m(p * p, 0.0L);
    for (size_t i = 0; i < x.size(); i++)
        for (int r = 0; r < p; r++)
            for (int c = 0; c < p; c++) m[r * p + c] += w[i] * std::pow((long double)x[i], r + c);
    long double sum = 0.0L;
    for (int k = 0; k < p; k++) {
        sum += std::log(m[k * p + k]);
        for (int r = k + 1; r < p; r++) {
            const long double f = m[r * p + k] / m[k * p + k];
            for (int c = k; c < p; c++) m[r * p + c] -= f * m[k * p + c];
        }
    }
    return static_cast<double>(sum);
}

// Polynomial regression of degrees 1 to 6 on 2001 points of [-1, 1], from
// d + 1 evenly spread grid points of [-0.9, 0.9]: every support point lies within one
// grid step of an exact one (and each exact one has such a support point)
// and the D-efficiency against the continuous optimum is at least 0.99999.
TEST(Refinement, PolynomialRegressionReachesTheExactOptimum) {
    const int points = 2001;
    const double step = 2.0 / (points - 1);
    for (int d = 1; d <= 6; d++) {
        SCOPED_TRACE("degree " + std::to_string(d));
        const Candidates cands = fedorov_test::polynomial_candidates(d, points);
        SupportDesign design;
        for (int i = 0; i <= d; i++) {
            design.points.push_back(100 + 1800 * i / d);
            design.weights.push_back(1.0 / (d + 1));
        }
        const RefineOutcome outcome =
            refine_design(*fedorov_test::criterion_of(cands, d + 1), design, RefineSettings{});
        ASSERT_EQ(outcome.status, FEDOROV_OK);
        EXPECT_GE((d + 1) / outcome.max_variance, 0.999999);

        const std::vector<double> exact = exact_support(d);
        ASSERT_EQ(exact.size(), static_cast<size_t>(d + 1));
        std::vector<double> x;
        for (int c : design.points) x.push_back(cands.get()[c].tps[0]);
        for (double xi : x) {
            double nearest = INFINITY;
            for (double e : exact) nearest = std::min(nearest, std::fabs(xi - e));
            EXPECT_LE(nearest, step * (1 + 1e-9)) << "support point " << xi;
        }
        for (double e : exact) {
            double nearest = INFINITY;
            for (double xi : x) nearest = std::min(nearest, std::fabs(xi - e));
            EXPECT_LE(nearest, step * (1 + 1e-9)) << "exact point " << e;
        }
        const double efficiency = std::exp(
            (log_det(d, x, design.weights) - log_det(d, exact, std::vector<double>(d + 1, 1.0 / (d + 1)))) /
            (d + 1));
        EXPECT_GE(efficiency, 0.99999);
        EXPECT_LE(efficiency, 1.0 + 1e-12);
    }
}

}  // namespace

namespace {

// Exchange steps that can gain nothing end the run after stalled_steps of
// them (3): the D-optimal design of quadratic regression (a third at -1, 0
// and 1) with six exact copies of each of those three points among the
// candidates (more than the steps need, so that entrants never run out), and
// a bound below p that no design meets. The first step records the
// criterion; each copy that joins after it adds nothing to log det M (a
// copy shares its point's weight), so steps 1, 2 and 3 stall and the third
// ends the run.
TEST(Refinement, StepsThatGainNothingEndTheRunAfterTheStallCap) {
    std::vector<fedorov_test::Candidate> list;
    for (int i = 0; i < 21; i++) {
        const double x = fedorov_test::grid_value(i, 21);
        list.push_back(fedorov_test::rank_one({x}, {1.0, x, x * x}));
    }
    for (int copy = 0; copy < 6; copy++)
        for (int i : {0, 10, 20}) {
            const double x = fedorov_test::grid_value(i, 21);
            list.push_back(fedorov_test::rank_one({x}, {1.0, x, x * x}));
        }
    const Candidates cands(3, list);
    SupportDesign design{{0, 10, 20}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
    RefineSettings settings;
    settings.tolerance = -1e-3;
    const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 3), design, settings);
    EXPECT_EQ(outcome.status, FEDOROV_LIMIT_REACHED);
    EXPECT_EQ(outcome.steps, 3);
    // Still the D-optimum: max d = p.
    EXPECT_NEAR(outcome.max_variance, 3.0, 1e-12);
}

}  // namespace

namespace {

// FNV-1a of the design's candidates and weights and of max d, bit for bit.
unsigned long long fingerprint(const SupportDesign &design, double max_variance) {
    unsigned long long hash = 1469598103934665603ull;
    const auto take = [&hash](const void *data, std::size_t bytes) {
        const unsigned char *byte = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < bytes; i++) hash = (hash ^ byte[i]) * 1099511628211ull;
    };
    take(design.points.data(), design.points.size() * sizeof(int));
    take(design.weights.data(), design.weights.size() * sizeof(double));
    take(&max_variance, sizeof max_variance);
    return hash;
}

// Every decision of the refinement (support reduction, the entrants of each
// exchange step, the vertex step, the weight polish) shows in its outcome,
// which its outputs carry bit for bit (the program prints the steps and the
// bound, R returns them): the outcomes of the refinement as written, on a
// surface of near-copies (the cubic on a 61 x 61 grid, p = 10) from a start
// of 10 points and from one of 70 (beyond p(p+1)/2 = 55: reduced first), and
// on the degree-6 polynomial on 2001 points, whose neighbours are near-copies.
TEST(Refinement, ItsDecisionsAreTheSameAsEver) {
    struct Case {
        const char *name;
        Candidates cands;
        int p;
        SupportDesign start;
        double tolerance;
        int steps, reductions;
        std::size_t support;
        double max_variance;
        unsigned long long fingerprint;
    };
    SupportDesign wide;
    for (int i = 0; i < 70; i++) {
        wide.points.push_back((i * 53) % 3721);
        wide.weights.push_back(1.0 / 70);
    }
    SupportDesign seven;
    for (int i = 0; i < 7; i++) {
        seven.points.push_back(i * 333);
        seven.weights.push_back(1.0 / 7);
    }
    const Case cases[] = {
        {"cubic surface, 10 points", fedorov_test::cubic_surface_candidates(61), 10,
         SupportDesign{{0, 60, 3660, 3720, 30, 1952, 2134, 3690, 902, 806}, std::vector<double>(10, 0.1)}, 1e-6, 9,
         0, 24, 0x1.40000000009a2p+3, 0x67d792245a4989bull},
        {"cubic surface, 70 points", fedorov_test::cubic_surface_candidates(61), 10, wide, 1e-6, 9, 15, 24,
         0x1.4000000000997p+3, 0xcfb3461e80a512d3ull},
        {"degree 6 on 2001 points", fedorov_test::polynomial_candidates(6, 2001), 7, seven, 1e-9, 11, 0, 9,
         0x1.c000000000756p+2, 0x8c1ac3b36d392d06ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SupportDesign design = c.start;
        RefineSettings settings;
        settings.tolerance = c.tolerance;
        const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(c.cands, c.p), design, settings);
        EXPECT_EQ(outcome.status, FEDOROV_OK);
        EXPECT_EQ(outcome.steps, c.steps);
        EXPECT_EQ(outcome.reductions, c.reductions);
        EXPECT_EQ(design.points.size(), c.support);
        EXPECT_EQ(outcome.max_variance, c.max_variance);
        EXPECT_EQ(fingerprint(design, outcome.max_variance), c.fingerprint);
    }
}

// Duplicates in the start are one point of their summed weight: the same
// run, bit for bit, as from the merged start.
TEST(Refinement, DuplicatesInTheStartAreMerged) {
    const Candidates cands = fedorov_test::polynomial_candidates(6, 2001);
    SupportDesign merged{{0, 333, 666, 999, 1332, 1665, 1998}, {0.2, 0.1, 0.1, 0.2, 0.1, 0.1, 0.2}};
    SupportDesign doubled{{0, 333, 0, 666, 999, 1332, 1665, 999, 1998},
                          {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2}};
    const RefineOutcome a = refine_design(*fedorov_test::criterion_of(cands, 7), merged, RefineSettings{});
    const RefineOutcome b = refine_design(*fedorov_test::criterion_of(cands, 7), doubled, RefineSettings{});
    EXPECT_EQ(a.steps, b.steps);
    EXPECT_EQ(merged.points, doubled.points);
    EXPECT_EQ(fingerprint(merged, a.max_variance), fingerprint(doubled, b.max_variance));
}

// One point beyond p(p+1)/2 = 6 is one too many: quadratic regression from
// 7 points is reduced before the first polish, and ends on its optimum, a
// third at -1, 0 and 1 (max d = p = 3).
TEST(Refinement, OnePointTooManyIsReducedFirst) {
    const Candidates cands = fedorov_test::polynomial_candidates(2, 21);
    SupportDesign design{{0, 3, 6, 10, 14, 17, 20}, std::vector<double>(7, 1.0 / 7)};
    const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 3), design, RefineSettings{});
    EXPECT_EQ(outcome.status, FEDOROV_OK);
    EXPECT_GE(outcome.reductions, 1);
    EXPECT_EQ(design.points, (std::vector<int>{0, 10, 20}));
    EXPECT_NEAR(outcome.max_variance, 3.0, 3e-6);
}

// Tolerance 0 is met exactly at the D-optimum of quadratic regression, a
// third at -1, 0 and 1, where d(x) = 3 - 9x^2/2 + 9x^4/2 is 3 = p, bit for
// bit, at the support: max d <= p stops the run at once.
TEST(Refinement, ABoundMetExactlyEndsTheRun) {
    const Candidates cands = fedorov_test::polynomial_candidates(2, 21);
    SupportDesign design{{0, 10, 20}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
    RefineSettings settings;
    settings.tolerance = 0.0;
    const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 3), design, settings);
    EXPECT_EQ(outcome.status, FEDOROV_OK);
    EXPECT_EQ(outcome.steps, 0);
    EXPECT_EQ(outcome.max_variance, 3.0);
}

}  // namespace

namespace {

// A candidate outside the support whose variance equals the bound bit for
// bit does not enter: only one strictly above it does. Linear regression
// (1, x) on x = -1, -1/2, 0, 1/2, 1 has its D-optimum at half on -1 and 1,
// where M = I and d(x) = 1 + x^2 exactly in binary: 2 at the support, 5/4
// at x = -1/2 and 1/2. Tolerance -3/8 makes the bound 2 (1 - 3/8) = 5/4,
// also exact: max d = 2 is above it but only at the support, so the run ends
// at once (no entrant, FEDOROV_LIMIT_REACHED, no step) on the optimum.
TEST(Refinement, ACandidateExactlyAtTheBoundDoesNotEnter) {
    const Candidates cands = fedorov_test::polynomial_candidates(1, 5);
    SupportDesign design{{0, 4}, {0.5, 0.5}};
    RefineSettings settings;
    settings.tolerance = -0.375;
    const RefineOutcome outcome = refine_design(*fedorov_test::criterion_of(cands, 2), design, settings);
    EXPECT_EQ(outcome.status, FEDOROV_LIMIT_REACHED);
    EXPECT_EQ(outcome.steps, 0);
    EXPECT_EQ(outcome.max_variance, 2.0);
    EXPECT_EQ(outcome.bound * (1.0 + settings.tolerance), 1.25);
    EXPECT_EQ(design.points, (std::vector<int>{0, 4}));
    EXPECT_EQ(design.weights, (std::vector<double>{0.5, 0.5}));
}

}  // namespace
