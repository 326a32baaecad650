// A second criterion through the refinement's seam: A-optimality (W = I,
// phi = -tr M^-1), checked against designs known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "refine/refinement.h"
#include "refine/regression_candidates.h"

using fedorov::CertificateFigures;
using fedorov::SupportDesign;
using fedorov::refine::refine_design;
using fedorov::refine::RefineOutcome;
using fedorov::refine::RefineSettings;
using fedorov_test::Candidate;
using fedorov_test::Candidates;

namespace {

// f = (1, x) on 11 points of [0, 1].
Candidates line_on_unit_interval() {
    std::vector<Candidate> list;
    for (int i = 0; i <= 10; i++) list.push_back(fedorov_test::rank_one({i / 10.0}, {1.0, i / 10.0}));
    return Candidates(2, list);
}

// Weight w at x = 1 and 1 - w at x = 0 give M = [[1, w], [w, w]] and
// tr M^-1 = (1 + w) / (w (1 - w)), least at w^2 + 2w - 1 = 0: w = sqrt 2 - 1,
// where tr M^-1 = 3 + 2 sqrt 2. Every other point only adds variance. The
// D-optimal design puts 1/2 on each end.
TEST(AOptimality, TheLineOnTheUnitIntervalTakesTheWeightsOfItsClosedForm) {
    const Candidates cands = line_on_unit_interval();
    const double w = std::sqrt(2.0) - 1.0;
    for (const char *name : {"A", "D"}) {
        SCOPED_TRACE(name);
        SupportDesign design{{0, 3, 5, 7, 10}, std::vector<double>(5, 0.2)};
        const auto criterion = fedorov_test::criterion_of(cands, 2, name);
        RefineSettings settings;
        settings.tolerance = 1e-10;
        const RefineOutcome outcome = refine_design(*criterion, design, settings);
        ASSERT_EQ(outcome.status, FEDOROV_OK);
        ASSERT_EQ(design.points.size(), 2u);
        const int at_one = design.points[0] == 10 ? 0 : 1;
        EXPECT_EQ(design.points[1 - at_one], 0);
        EXPECT_NEAR(design.weights[at_one], name[0] == 'A' ? w : 0.5, 1e-8);
        // At the optimum max d equals the bound: 3 + 2 sqrt 2 for A, p for D.
        EXPECT_NEAR(outcome.bound, name[0] == 'A' ? 3.0 + 2.0 * std::sqrt(2.0) : 2.0, 1e-8);
        EXPECT_LE(outcome.max_variance, outcome.bound * (1.0 + 1e-10));
    }
}

// Quadratic regression (1, x, x^2) on [-1, 1]: weight a at each of +-1 and
// 1 - 2a at 0 give tr M^-1 = 1 / (a (1 - 2a)), least at a = 1/4: the
// A-optimal design puts 1/4, 1/2, 1/4 on -1, 0, 1 with tr M^-1 = 8 (the
// D-optimal one 1/3 each).
TEST(AOptimality, QuadraticRegressionTakesAQuarterAHalfAQuarter) {
    const Candidates cands = fedorov_test::polynomial_candidates(2, 21);
    SupportDesign design{{2, 6, 10, 14, 18}, std::vector<double>(5, 0.2)};
    const auto criterion = fedorov_test::criterion_of(cands, 3, "A");
    RefineSettings settings;
    settings.tolerance = 1e-10;
    const RefineOutcome outcome = refine_design(*criterion, design, settings);
    ASSERT_EQ(outcome.status, FEDOROV_OK);
    ASSERT_EQ(design.points.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const int point = design.points[i];
        ASSERT_TRUE(point == 0 || point == 10 || point == 20) << point;
        EXPECT_NEAR(design.weights[i], point == 10 ? 0.5 : 0.25, 1e-8) << point;
    }
    EXPECT_NEAR(outcome.bound, 8.0, 1e-7);

    // Its certificate: the largest variance function is the bound, at a
    // support point, and every candidate's is below it.
    std::vector<double> variance(21);
    CertificateFigures figures;
    ASSERT_TRUE(criterion->certify(design, 1, variance.data(), figures));
    EXPECT_NEAR(figures.bound, 8.0, 1e-7);
    EXPECT_NEAR(figures.max_variance, 8.0, 1e-6);
    for (int c = 0; c < 21; c++) EXPECT_LE(variance[c], figures.bound * (1.0 + 1e-8)) << c;
    // M = [[1, 0, 1/2], [0, 1/2, 0], [1/2, 0, 1/2]]: det M = 1/2 (1/2 - 1/4) = 1/8.
    EXPECT_NEAR(figures.det, 0.125, 1e-12);
}

}  // namespace
