// The vertex-direction step against Fedorov's closed form for D and a
// rank-one candidate, a = (d - p) / (p (d - 1)) (Fedorov 1972, 2.5), and a
// direction that gains nothing.
#include <gtest/gtest.h>

#include <vector>

#include "refine/regression_candidates.h"
#include "refine/vertex_step.h"

using fedorov::SupportDesign;
using fedorov::refine::vertex_step;
using fedorov_test::Candidate;
using fedorov_test::Candidates;

namespace {

// The line f = (1, x) at x = -1, 0 and 1.
Candidates line() {
    std::vector<Candidate> list;
    for (double x : {-1.0, 0.0, 1.0}) list.push_back(fedorov_test::rank_one({x}, {1.0, x}));
    return Candidates(2, list);
}

// Half at -1 and at 0: M = [[1, -1/2], [-1/2, 1/2]], M^-1 = [[2, 2], [2, 4]],
// so d(1) = 2 + 4 + 4 = 10 and a = (10 - 2) / (2 9) = 4/9.
TEST(VertexStep, TakesFedorovsStepTowardsARankOneCandidate) {
    const Candidates cands = line();
    SupportDesign design{{0, 1}, {0.5, 0.5}};
    const double a = vertex_step(*fedorov_test::criterion_of(cands, 2), design, 2);
    // A golden-section search finds a maximum to about the square root of
    // the rounding unit, the criterion being flat to second order there.
    EXPECT_NEAR(a, 4.0 / 9, 2e-8);
    ASSERT_EQ(design.points, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(design.weights[0], 0.5 * (1.0 - a));
    EXPECT_EQ(design.weights[1], 0.5 * (1.0 - a));
    EXPECT_EQ(design.weights[2], a);
}

// Towards a copy of the support point (p = 1, F = 1 twice) the information
// is 1 all along the segment, exactly ((1 - a) + a rounds to 1): no step
// raises the criterion, so none is taken and the design is left as it was.
TEST(VertexStep, ADirectionThatGainsNothingLeavesTheDesign) {
    const Candidates cands(1, {{{0}, {1.0}}, {{1}, {1.0}}});
    SupportDesign design{{0}, {1.0}};
    EXPECT_EQ(vertex_step(*fedorov_test::criterion_of(cands, 1), design, 1), 0.0);
    EXPECT_EQ(design.points, (std::vector<int>{0}));
    EXPECT_EQ(design.weights, (std::vector<double>{1.0}));
}

}  // namespace
