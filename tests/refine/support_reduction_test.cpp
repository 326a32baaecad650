// Support reduction keeps the information matrix: small cases worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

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

// Moves of equal length in both directions: with weights in sixteenths and
// small whole x every step is exact, and the two directions tie. The line
// f = (1, x) at x = 2, -1, 1, 0, -2 with weights 11, 2, 1, 1, 1 sixteenths
// (M: sum w x = 19/16, sum w x^2 = 51/16) ends on x = 2, 0, -2 with 89/128,
// 13/64 and 13/128, which keep M exactly (by hand: 2 (89 - 13) / 128 = 19/16,
// 4 (89 + 13) / 128 = 51/16). On a tie the move is the one along z, with its
// own blocking point: the outputs' bits depend on it.
TEST(SupportReduction, OfTwoEqualMovesTheOneAlongZIsTaken) {
    std::vector<Candidate> list;
    for (double x : {2.0, -1.0, 1.0, 0.0, -2.0}) list.push_back(fedorov_test::rank_one({x}, {1.0, x}));
    const Candidates cands(2, list);
    SupportDesign design{{0, 1, 2, 3, 4}, {11.0 / 16, 2.0 / 16, 1.0 / 16, 1.0 / 16, 1.0 / 16}};
    EXPECT_EQ(reduce_support(*fedorov_test::criterion_of(cands, 2), design), 2);
    EXPECT_EQ(design.points, (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(design.weights, (std::vector<double>{89.0 / 128, 13.0 / 64, 13.0 / 128}));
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

namespace {

// Random designs beyond p(p+1)/2 points of rank-one candidates: each move
// along a null combination takes the blocking point out of the design,
// its weight set to 0 rather than left as the move's rounding residue
// (which, when positive, can make the next move end on the same point for
// ever: trial 845 of these). So the design ends on at most p(p+1)/2 points
// with no weight left as a residue, and its information is kept (up to the
// scaling of a move without a zero-sum combination, which only grows it).
TEST(SupportReduction, RandomDesignsEndOnAtMostQPointsWithTheirInformation) {
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int trial = 0; trial < 1000; trial++) {
        const int p = 1 + static_cast<int>(random() % 3);
        const int q = p * (p + 1) / 2;
        const int m = q + 1 + static_cast<int>(random() % 3);
        std::vector<Candidate> list;
        SupportDesign design;
        double total = 0.0;
        for (int c = 0; c < m; c++) {
            std::vector<double> f(p);
            for (double &x : f) x = value(random);
            list.push_back(fedorov_test::rank_one({0.0}, f));
            design.points.push_back(c);
            design.weights.push_back(0.1 + std::fabs(value(random)));
            total += design.weights.back();
        }
        for (double &w : design.weights) w /= total;
        const Candidates cands(p, list);
        const auto criterion = fedorov_test::criterion_of(cands, p);
        const std::vector<double> before = fedorov::design_information(*criterion, design);
        const int dropped = reduce_support(*criterion, design);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", p " << p << ", " << m << " points");
        EXPECT_LE(static_cast<int>(design.points.size()), q);
        EXPECT_EQ(dropped, m - static_cast<int>(design.points.size()));
        for (double w : design.weights) EXPECT_GT(w, 1e-12);
        const std::vector<double> after = fedorov::design_information(*criterion, design);
        // M is kept or scaled by a factor of at least 1.
        const double factor = after[0] / before[0];
        EXPECT_GE(factor, 1.0 - 1e-12);
        for (int e = 0; e < q; e++) EXPECT_NEAR(after[e], factor * before[e], 1e-9 * (1.0 + std::fabs(after[e])));
    }
}

}  // namespace
