// The quadratic programme on the simplex against its solutions in closed
// form: with H = I it is the Euclidean projection of c onto the simplex
// (Held, Wolfe and Crowder 1974): v_i = max(c_i - theta, 0), theta such
// that the v sum to 1. A coordinate that the projection sets to zero comes
// out exactly 0, the bound that blocked the step.
#include <gtest/gtest.h>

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
