// Efficient rounding against cases worked by hand with the published rule:
// n_i = ceil((n - l/2) w_i), then +1 at the smallest n_j / w_j or -1 at the
// largest (n_k - 1) / w_k until the counts sum to n (ties: the first).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

std::vector<int> round_weights(const std::vector<double> &w, int n) {
    std::vector<int> counts(w.size(), -7);
    EXPECT_EQ(fedorov_efficient_rounding(static_cast<int>(w.size()), w.data(), n, counts.data()), FEDOROV_OK);
    return counts;
}

struct Case {
    const char *what;
    std::vector<double> weights;
    int n;
    std::vector<int> expected;
};

TEST(EfficientRounding, HandWorkedCases) {
    const std::vector<Case> cases = {
        // (10 - 1.5)/3 = 2.83 -> 3, 3, 3 = 9; one more, all n_j/w_j tie at 9.
        {"equal thirds, one short", {1.0 / 3, 1.0 / 3, 1.0 / 3}, 10, {4, 3, 3}},
        // 5.5 w = 1.375, 1.375, 2.75 -> 2, 2, 3 = 7 at once; plain rounding
        // of n w = 1.75, 1.75, 3.5 would give 8.
        {"first step exact", {0.25, 0.25, 0.5}, 7, {2, 2, 3}},
        // 2 w = 1, 1 = 2; one more to the first of the tie.
        {"two halves, odd n", {0.5, 0.5}, 3, {2, 1}},
        // 1.5 w = 0.225, 0.225, 1.05 -> 1, 1, 2 = 4; one less where
        // (n_k - 1)/w_k = 0, 0, 1.43 is largest.
        {"one too many", {0.15, 0.15, 0.7}, 3, {1, 1, 1}},
        // 3.5 w = 0.35, 0.7, 2.45 -> 1, 1, 3 = 5, where n w rounded gives 1, 1, 4.
        {"rounding the quotas would overshoot", {0.1, 0.2, 0.7}, 5, {1, 1, 3}},
        // 0 w -> 0, 0; the one subject goes to the first of the tie.
        {"one subject", {0.4, 0.6}, 1, {1, 0}},
        // 0 -> 0, 0, 0, 0; +1 to the first (ratios all 0), then to the second
        // (ratios 4, 0, 0, 0).
        {"fewer subjects than protocols", {0.25, 0.25, 0.25, 0.25}, 2, {1, 1, 0, 0}},
        // 1.5 w = 0.15 x 4, 0.9 -> 1 x 5 = 5; one less, (n_k-1)/w_k all 0.
        {"one less among ties", {0.1, 0.1, 0.1, 0.1, 0.6}, 4, {0, 1, 1, 1, 1}},
        // 299 w = 141.52, 157.48 -> 142, 158: the PK example's optimum.
        {"pk optimum, 300 subjects", {0.473310, 0.526690}, 300, {142, 158}},
        {"single protocol", {1.0}, 17, {17}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(round_weights(c.weights, c.n), c.expected);
    }
}

// The rule's outcome is characterised by max_i (n_i - 1)/w_i <= min_i n_i/w_i
// (no single move of one subject from one protocol to another brings the
// counts closer to proportional); checked with the sum on random weights.
TEST(EfficientRounding, RandomWeightsSumToNAndAreEfficient) {
    std::mt19937 random(20261221);
    std::gamma_distribution<double> gamma(0.7);
    for (int trial = 0; trial < 2000; trial++) {
        const int l = 1 + static_cast<int>(random() % 12);
        std::vector<double> w(l);
        double sum = 0.0;
        for (double &x : w) sum += (x = gamma(random) + 1e-3);
        for (double &x : w) x /= sum;
        const int n = 1 + static_cast<int>(random() % 300);
        const std::vector<int> counts = round_weights(w, n);
        int total = 0;
        double largest_less = -1e300, smallest = 1e300;
        for (int i = 0; i < l; i++) {
            ASSERT_GE(counts[i], 0);
            total += counts[i];
            largest_less = std::max(largest_less, (counts[i] - 1) / w[i]);
            smallest = std::min(smallest, counts[i] / w[i]);
        }
        ASSERT_EQ(total, n) << "trial " << trial;
        ASSERT_LE(largest_less, smallest * (1 + 1e-12)) << "trial " << trial;
    }
}

TEST(EfficientRounding, RefusesBadArgumentsWithAMessage) {
    struct Bad {
        std::vector<double> weights;
        int n;
        const char *message_part;
    };
    const std::vector<Bad> cases = {
        {{0.5, 0.5}, 0, "n (number of subjects) is 0"},
        {{}, 3, "nprot is 0"},
        {{0.5, 0.0, 0.5}, 3, "weights[1] is 0"},
        {{0.5, -0.5, 1.0}, 3, "weights[1] is -0.5"},
        {{0.5, 0.6}, 3, "sum to 1.1"},
    };
    for (const Bad &b : cases) {
        std::vector<int> counts(b.weights.size() + 1, -7);
        testing::internal::CaptureStderr();
        EXPECT_EQ(
            fedorov_efficient_rounding(static_cast<int>(b.weights.size()), b.weights.data(), b.n, counts.data()),
            FEDOROV_BAD_ARGUMENT);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(b.message_part), std::string::npos) << message;
        EXPECT_EQ(counts[0], -7);
    }
}

}  // namespace
