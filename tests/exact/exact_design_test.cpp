// The exact design of a small problem worked by hand: p = 2, N = 10,
// candidate 1 one sample with one-subject matrix diag(1, 0), candidate 2 two
// samples with diag(0, 4); scaled by N / ntps: diag(10, 0) and diag(0, 20).
// The approximate design (1/2, 1/2) has M = diag(5, 10), det 50, and implies
// 5 + 2.5 = 7.5 subjects, shares 2/3 and 1/3.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

class ExactDesign : public testing::Test {
protected:
    void SetUp() override {
        PROTOC_alloc(&cands[0], 1, 2);
        PROTOC_alloc(&cands[1], 2, 2);
        cands[0].fisher[0] = 10.0;  // packed (0,0), (1,0), (1,1)
        cands[1].fisher[2] = 20.0;
    }
    void TearDown() override {
        PROTOC_destroy(&cands[0]);
        PROTOC_destroy(&cands[1]);
    }
    PROTOC cands[2]{};
    const int numbers[2] = {1, 2};
    const double halves[2] = {0.5, 0.5};
};

TEST_F(ExactDesign, DefaultSubjectsRoundedFromTheDesign) {
    int counts[2];
    double fisher[3];
    fedorov_exact exact{};
    ASSERT_EQ(fedorov_exact_design(cands, 2, 10, 2, numbers, halves, 0, counts, fisher, &exact), FEDOROV_OK);
    // n = round(7.5) = 8; 7 w = 4.67, 2.33 -> 5, 3.
    EXPECT_EQ(exact.subjects, 8);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(exact.samples, 5 * 1 + 3 * 2);
    // 5 diag(1, 0) + 3 diag(0, 4) = diag(5, 12).
    EXPECT_DOUBLE_EQ(fisher[0], 5.0);
    EXPECT_EQ(fisher[1], 0.0);
    EXPECT_DOUBLE_EQ(fisher[2], 12.0);
    EXPECT_NEAR(exact.det, 60.0, 1e-12);
    // Shares of its 11 samples 5/11, 6/11: diag(50/11, 120/11) against
    // diag(5, 10): sqrt((6000/121) / 50).
    EXPECT_NEAR(exact.efficiency, std::sqrt(6000.0 / 121.0 / 50.0), 1e-14);
}

TEST_F(ExactDesign, GivenSubjectsAndASingularRounding) {
    int counts[2];
    fedorov_exact exact{};
    // n = 3: 2 w = 1.33, 0.67 -> 2, 1; the samples split 2 : 2 as the
    // frequencies do, so the efficiency is 1.
    ASSERT_EQ(fedorov_exact_design(cands, 2, 10, 2, numbers, halves, 3, counts, nullptr, &exact), FEDOROV_OK);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);
    EXPECT_NEAR(exact.det, 8.0, 1e-13);
    EXPECT_NEAR(exact.efficiency, 1.0, 1e-14);
    // One subject cannot inform both parameters.
    ASSERT_EQ(fedorov_exact_design(cands, 2, 10, 2, numbers, halves, 1, counts, nullptr, &exact), FEDOROV_OK);
    EXPECT_EQ(counts[0] + counts[1], 1);
    EXPECT_EQ(exact.det, 0.0);
    EXPECT_EQ(exact.efficiency, 0.0);
}

TEST_F(ExactDesign, RefusesBadDesignsWithAMessage) {
    int counts[2];
    fedorov_exact exact{};
    const int out_of_range[2] = {1, 3};
    const double off_sum[2] = {0.5, 0.6};
    // A zero frequency is no protocol of the design; an infinite one no
    // frequency at all.
    const double with_zero[2] = {1.0, 0.0};
    const double with_infinity[2] = {INFINITY, -INFINITY};
    const int one[1] = {1};
    const double all[1] = {1.0};
    struct Bad {
        int nprot;
        const int *numbers;
        const double *freq;
        int n;
        int status;
        const char *message_part;
    };
    const Bad cases[] = {
        {2, out_of_range, halves, 0, FEDOROV_BAD_ARGUMENT, "candidates[1] is 3; it must be from 1 to 2"},
        {2, numbers, off_sum, 0, FEDOROV_BAD_ARGUMENT, "sum to 1.1"},
        {2, numbers, with_zero, 0, FEDOROV_BAD_ARGUMENT, "frequencies[1] is 0; it must be positive and finite"},
        {2, numbers, with_infinity, 0, FEDOROV_BAD_ARGUMENT,
         "frequencies[0] is inf; it must be positive and finite"},
        {2, numbers, halves, -1, FEDOROV_BAD_ARGUMENT, "n = -1;"},
        {1, one, all, 0, FEDOROV_NO_ADDITION, "singular"},
    };
    for (const Bad &b : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_exact_design(cands, 2, 10, b.nprot, b.numbers, b.freq, b.n, counts, nullptr, &exact),
                  b.status);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(b.message_part), std::string::npos) << message;
    }
}

}  // namespace

namespace {

// The frequencies (and the rounding's weights) must sum to 1 within
// FEDOROV_FREQUENCY_TOLERANCE, 1e-6, as the initial frequencies: just within
// passes, just beyond is refused, on both operations.
TEST_F(ExactDesign, FrequenciesSumToOneWithinTheOneTolerance) {
    struct Case {
        double excess;  // of the sum over 1
        int status;
    };
    for (const Case &c : {Case{0.9e-6, FEDOROV_OK}, Case{-0.9e-6, FEDOROV_OK}, Case{1.1e-6, FEDOROV_BAD_ARGUMENT},
                          Case{-1.1e-6, FEDOROV_BAD_ARGUMENT}}) {
        SCOPED_TRACE(c.excess);
        const double freq[2] = {0.5, 0.5 + c.excess};
        int counts[2];
        fedorov_exact exact{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_exact_design(cands, 2, 10, 2, numbers, freq, 8, counts, nullptr, &exact), c.status);
        EXPECT_EQ(fedorov_efficient_rounding(2, freq, 8, counts), c.status);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages.empty(), c.status == FEDOROV_OK) << messages;
    }
}

}  // namespace
