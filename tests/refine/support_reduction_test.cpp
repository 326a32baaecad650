// Support reduction keeps the information matrix: small cases worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "refine/regression_candidates.h"
#include "refine/support_reduction.h"

using fedorov::SupportDesign;
using fedorov::refine::reduce_support;
using fedorov_test::Candidate;
using fedorov_test::Candidates;

namespace {

// Straight-line regression f = (1, x) at x = -1, -1/2, 0, 1/2, 1 with weight
// 1/5 each: M = [[1, 0], [0, (1 + 1/4 + 0 + 1/4 + 1) / 5]] = diag(1, 1/2).
// Five points exceed p(p+1)/2 = 3. Every null combination of the packed
// (1, x, x^2) sums to zero (the entry F_00 = 1 of every point), so each step
// keeps M exactly. Designs of these points with this M exist on three points
// ({-1, 0, 1} with 1/4, 1/2, 1/4) and on two (x1 x2 = -1/2: {-1, 1/2} with
// 1/3, 2/3 and its mirror image).
TEST(SupportReduction, StraightLineOnFivePointsKeepsM) {
    std::vector<Candidate> list;
    for (double x : {-1.0, -0.5, 0.0, 0.5, 1.0}) list.push_back(fedorov_test::rank_one({x}, {1.0, x}));
    const Candidates cands(2, list);
    SupportDesign design{{0, 1, 2, 3, 4}, std::vector<double>(5, 0.2)};

    const int dropped = reduce_support(*fedorov_test::criterion_of(cands, 2), design);
    EXPECT_LE(design.points.size(), 3u);
    EXPECT_EQ(dropped, 5 - static_cast<int>(design.points.size()));
    const std::vector<double> m = fedorov::design_information(*fedorov_test::criterion_of(cands, 2), design);
    EXPECT_NEAR(m[0], 1.0, 1e-15);
    EXPECT_NEAR(m[1], 0.0, 1e-15);
    EXPECT_NEAR(m[2], 0.5, 1e-15);
    double sum = 0.0;
    for (double w : design.weights) {
        EXPECT_GT(w, 0.0);
        sum += w;
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
}

// When only sum z_i F_i = 0 can be asked (p(p+1)/2 + 1 points), the move
// lowers the weights' sum and renormalising scales M up. Rank-two matrices:
// F1 = diag(1, 0), F2 = diag(0, 1), F3 = I, F4 = 2 I, weight 1/4 each, so
// M = I. Its null combinations, F3 - F1 - F2 and F4 - 2 F3, sum to -1 each:
// the reduced design has M = c I with c >= 1, and det M = c^2 grows.
TEST(SupportReduction, WithoutAZeroSumCombinationMIsScaledUp) {
    const Candidates cands(2, {{{1}, {1, 0, 0}}, {{2}, {0, 0, 1}}, {{3}, {1, 0, 1}}, {{4}, {2, 0, 2}}});
    SupportDesign design{{0, 1, 2, 3}, std::vector<double>(4, 0.25)};
    EXPECT_GE(reduce_support(*fedorov_test::criterion_of(cands, 2), design), 1);
    EXPECT_LE(design.points.size(), 3u);
    const std::vector<double> m = fedorov::design_information(*fedorov_test::criterion_of(cands, 2), design);
    EXPECT_NEAR(m[1], 0.0, 1e-15);
    EXPECT_NEAR(m[0], m[2], 1e-14);
    EXPECT_GE(m[0], 1.0 - 1e-15);
}

// Larger: the quadratic (p = 3, p(p+1)/2 = 6) on 21 points of [-1, 1] with
// equal weights; the reduced design has at most 6 points and the same M.
TEST(SupportReduction, QuadraticOnTwentyOnePointsKeepsM) {
    const Candidates cands = fedorov_test::polynomial_candidates(2, 21);
    SupportDesign design;
    for (int i = 0; i < 21; i++) {
        design.points.push_back(i);
        design.weights.push_back(1.0 / 21);
    }
    const std::vector<double> before = fedorov::design_information(*fedorov_test::criterion_of(cands, 3), design);
    const int dropped = reduce_support(*fedorov_test::criterion_of(cands, 3), design);
    EXPECT_LE(design.points.size(), 6u);
    EXPECT_EQ(dropped, 21 - static_cast<int>(design.points.size()));
    const std::vector<double> after = fedorov::design_information(*fedorov_test::criterion_of(cands, 3), design);
    for (size_t e = 0; e < before.size(); e++) EXPECT_NEAR(after[e], before[e], 1e-14) << "entry " << e;
}

}  // namespace
