// The quadratic programme on the simplex against its solutions in closed
// form: with H = I it is the Euclidean projection of c onto the simplex
// (Held, Wolfe and Crowder 1974): v_i = max(c_i - theta, 0), theta such
// that the v sum to 1. A coordinate that the projection sets to zero comes
// out exactly 0, the bound that blocked the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "refine/simplex_qp.h"

using fedorov::refine::minimise_on_simplex;

namespace {

TEST(SimplexQp, TheIdentityGivesTheProjectionWithExactZeros) {
    struct Case {
        std::vector<double> c, start, projection;
    };
    const Case cases[] = {
        // theta = (1 + 0.2 - 1) / 2 = 0.1; -5 is cut.
        {{1.0, 0.2, -5.0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.9, 0.1, 0.0}},
        // theta = (3 - 1) / 1 = 2: only the first stays.
        {{3.0, 0.5, 0.7, -0.3}, {0.25, 0.25, 0.25, 0.25}, {1.0, 0.0, 0.0, 0.0}},
        // theta = (0.6 + 0.5 + 0.45 - 1) / 3 = 0.55 / 3.
        {{0.6, 0.5, -2.0, 0.45}, {0.1, 0.2, 0.3, 0.4}, {0.6 - 0.55 / 3, 0.5 - 0.55 / 3, 0.0, 0.45 - 0.55 / 3}},
    };
    for (const Case &c : cases) {
        const std::size_t m = c.c.size();
        std::vector<double> h(m * m, 0.0);
        for (std::size_t i = 0; i < m; i++) h[i * m + i] = 1.0;
        std::vector<double> v = c.start;
        ASSERT_TRUE(minimise_on_simplex(h, c.c, v));
        for (std::size_t i = 0; i < m; i++) {
            if (c.projection[i] == 0.0)
                EXPECT_EQ(v[i], 0.0) << i;
            else
                EXPECT_NEAR(v[i], c.projection[i], 1e-12) << i;  // the face's ridge, 1e-13 H_ii
        }
    }
}

}  // namespace

namespace {

// Random convex programmes: at the solution (the optimality conditions of a
// QP on the simplex: v >= 0, sum v = 1, and the multipliers (H v - c)_i - rho
// zero where v_i > 0, not negative where v_i = 0), every coordinate whose
// multiplier is clearly positive is exactly 0, never a rounding residue.
TEST(SimplexQp, CoordinatesOffTheFaceAreExactlyZero) {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    int zeros = 0;
    for (int trial = 0; trial < 400; trial++) {
        const int m = 3 + static_cast<int>(random() % 6);
        // H = B'B, positive semi-definite; c to push some weights out.
        std::vector<double> b(static_cast<std::size_t>(m) * m), h(b.size(), 0.0), c(m), v(m, 1.0 / m);
        for (double &x : b) x = value(random);
        for (int i = 0; i < m; i++)
            for (int j = 0; j < m; j++)
                for (int k = 0; k < m; k++) h[i * m + j] += b[k * m + i] * b[k * m + j];
        for (double &x : c) x = 3.0 * value(random);
        ASSERT_TRUE(minimise_on_simplex(h, c, v)) << trial;
        double sum = 0.0, rho = 0.0, scale = 0.0;
        std::vector<double> r(m);
        for (int i = 0; i < m; i++) {
            sum += v[i];
            ASSERT_GE(v[i], 0.0);
            double s = -c[i];
            for (int j = 0; j < m; j++) s += h[i * m + j] * v[j];
            r[i] = s;
            scale = std::max(scale, std::fabs(c[i]) + std::fabs(s));
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        for (int i = 0; i < m; i++) rho += v[i] * r[i];
        for (int i = 0; i < m; i++)
            if (r[i] - rho > 1e-8 * scale) {
                EXPECT_EQ(v[i], 0.0) << "trial " << trial << ", coordinate " << i;
                zeros++;
            }
    }
    EXPECT_GT(zeros, 100);  // the trials do reach the bounds
}

}  // namespace
