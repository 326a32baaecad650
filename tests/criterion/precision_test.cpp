// Predicted precision against inverses worked by hand (adjugate / determinant).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

TEST(Precision, TwoByTwoWithRelativeErrors) {
    // M = [4 2; 2 3], det 8, M^-1 = [3 -2; -2 4] / 8.
    const double fisher[3] = {4, 2, 3};
    const double values[2] = {2.0, -0.5};
    double cov[3], se[2], rse[2];
    ASSERT_EQ(fedorov_precision(2, fisher, values, cov, se, rse), FEDOROV_OK);
    EXPECT_DOUBLE_EQ(cov[0], 0.375);
    EXPECT_DOUBLE_EQ(cov[1], -0.25);
    EXPECT_DOUBLE_EQ(cov[2], 0.5);
    EXPECT_DOUBLE_EQ(se[0], std::sqrt(0.375));
    EXPECT_DOUBLE_EQ(se[1], std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(rse[0], 100.0 * std::sqrt(0.375) / 2.0);
    EXPECT_DOUBLE_EQ(rse[1], 100.0 * std::sqrt(0.5) / 0.5);
}

TEST(Precision, ThreeByThreeTridiagonalAndAZeroValue) {
    // M = [2 1 0; 1 2 1; 0 1 2], det 4, M^-1 = [3 -2 1; -2 4 -2; 1 -2 3] / 4.
    const double fisher[6] = {2, 1, 2, 0, 1, 2};
    const double expected[6] = {0.75, -0.5, 1.0, 0.25, -0.5, 0.75};
    const double values[3] = {1.0, 0.0, 4.0};
    double cov[6], se[3], rse[3];
    ASSERT_EQ(fedorov_precision(3, fisher, values, cov, se, rse), FEDOROV_OK);
    for (int e = 0; e < 6; e++) EXPECT_NEAR(cov[e], expected[e], 1e-15) << e;
    EXPECT_NEAR(se[1], 1.0, 1e-15);
    EXPECT_NEAR(rse[2], 100.0 * std::sqrt(0.75) / 4.0, 1e-13);
    EXPECT_EQ(rse[1], HUGE_VAL);
    // Without values, rse is left alone.
    rse[0] = -1.0;
    ASSERT_EQ(fedorov_precision(3, fisher, nullptr, cov, se, rse), FEDOROV_OK);
    EXPECT_EQ(rse[0], -1.0);
}

TEST(Precision, RefusesSingularAndBadMatricesWritingNothing) {
    struct Bad {
        int p;
        std::vector<double> fisher;
        int status;
        const char *message_part;
    };
    const std::vector<Bad> cases = {
        {2, {1, 2, 4}, FEDOROV_NO_ADDITION, "singular"},   // rank 1
        {2, {1, 0, -1}, FEDOROV_NO_ADDITION, "singular"},  // indefinite
        {2, {1, NAN, 1}, FEDOROV_BAD_ARGUMENT, "entry 2 (packed) is nan"},
        {0, {1}, FEDOROV_BAD_ARGUMENT, "p (number of parameters) is 0"},
    };
    for (const Bad &b : cases) {
        double cov[3] = {-7, -7, -7}, se[2] = {-7, -7};
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_precision(b.p, b.fisher.data(), nullptr, cov, se, nullptr), b.status);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(b.message_part), std::string::npos) << message;
        EXPECT_EQ(cov[0], -7);
        EXPECT_EQ(se[0], -7);
    }
}

}  // namespace
