#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/boundary.h"
#include "exchange/design_fixture.h"
#include "fedorov.h"

using fedorov_test::Candidate;
using fedorov_test::Candidates;
using fedorov_test::Design;

namespace {

// Axis-aligned information for p = 2: (1,0,0) on the first parameter, (0,0,1)
// on the second, c I on both.
Candidates axes_and_multiples(std::vector<double> multiples) {
    std::vector<Candidate> list = {{{1.0}, {1, 0, 0}}, {{2.0}, {0, 0, 1}}};
    for (double c : multiples) list.push_back({{3.0}, {c, 0, c}});
    return Candidates(2, list);
}

}  // namespace

TEST(ProjectGrad, SubtractsTheMeanOverNpMinusNzeroOnActiveSlotsOnly) {
    // Slots 1 and 2 both hold the second axis, which has weight 1/2 in all:
    // every variance function is 2 wherever the slot is active.
    Candidates cands = axes_and_multiples({});
    struct Case {
        const char *what;
        double freq2;
        int entering, nzero;
        std::vector<double> grad;
        int slot;
    };
    const std::vector<Case> cases = {
        // Active at exactly 1e-8: the mean of (2, 2, 2) is 2.
        {"threshold is active", 1e-8, -1, 0, {0, 0, 0}, -1},
        // Inactive slots keep 0; the mean of (2, 2) over 2 slots.
        {"zero is inactive", 0.0, -1, 1, {0, 0, 0}, -1},
        // The entering slot is active at zero; the divisor is np - nzero = 2
        // although three slots are active: 6 / 2 = 3.
        {"entering slot with a stale zero count", 0.0, 2, 1, {-1, -1, -1}, 2},
        // Inactive, yet counted in the divisor: 4 / 3.
        {"zero count below the inactive slots", 0.0, -1, 0, {2 - 4.0 / 3, 2 - 4.0 / 3, 0}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Design design(cands, {0, 1, 1}, {0.5, 0.5 - c.freq2, c.freq2});
        std::vector<double> grad(3, 99.0);
        double maxabs = -1;
        EXPECT_EQ(project_grad(design.get(), cands.get(), grad.data(), c.entering, &maxabs, c.nzero), c.slot);
        double largest = 0;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(grad[i], c.grad[i], 1e-15) << i;
            largest = std::fmax(largest, std::fabs(grad[i]));
        }
        EXPECT_EQ(maxabs, largest);
    }

    // Unequal weights: d = (1/0.8, 1/0.2) = (1.25, 5), mean 3.125.
    Design skewed(cands, {0, 1}, {0.8, 0.2});
    std::vector<double> grad(2);
    double maxabs = 0;
    EXPECT_EQ(project_grad(skewed.get(), cands.get(), grad.data(), -1, &maxabs, 0), 0);
    EXPECT_DOUBLE_EQ(grad[0], -1.875);
    EXPECT_DOUBLE_EQ(grad[1], 1.875);
    EXPECT_DOUBLE_EQ(maxabs, 1.875);

    Design empty(cands, {}, {});
    maxabs = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(project_grad(empty.get(), cands.get(), grad.data(), -1, &maxabs, 0), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(maxabs, 0.0);
}

TEST(Doptimal, EndsAtOnceWhenNoComponentIsNegative) {
    Candidates cands = axes_and_multiples({2.0});
    struct Case {
        const char *what;
        std::vector<int> members;
        std::vector<double> freqs;
    };
    const std::vector<Case> cases = {
        {"one protocol", {2}, {1.0}},
        // Equal variance functions; the absent-weight third slot would
        // qualify for re-entry, but no re-entry scan runs on this exit.
        {"equal variance functions", {0, 1, 2}, {0.5, 0.5, 0.0}},
        {"no protocols", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Design design(cands, c.members, c.freqs);
        testing::internal::CaptureStderr();
        const int zeros = doptimal(design.get(), cands.get());
        testing::internal::GetCapturedStderr();
        int expected_zeros = 0;
        for (double f : c.freqs) expected_zeros += f < 1e-8;
        EXPECT_EQ(zeros, expected_zeros);
        EXPECT_EQ(design.freqs(), c.freqs);
    }
}

TEST(Doptimal, ConvergesToTheDOptimalWeightsKeepingTheirSum) {
    // Two axes: the optimum is (1/2, 1/2). Halving follows a full step to the
    // singular design (0, 1).
    Candidates cands = axes_and_multiples({});
    Design design(cands, {0, 1}, {0.8, 0.2});
    testing::internal::CaptureStderr();
    EXPECT_EQ(doptimal(design.get(), cands.get()), 0);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Singular matrix in routine ludcmp \n"), std::string::npos);
    EXPECT_NEAR(design->freq[0], 0.5, 1e-3);
    EXPECT_NEAR(design.frequency_sum(), 1.0, 1e-15);
    // The last evaluation matches the final frequencies.
    EXPECT_EQ(design->det, design->freq[0] * design->freq[1]);
}

TEST(Doptimal, AZeroWeightProtocolAboveTheParameterCountReenters) {
    // 2 I carries the information of both axes: once it re-enters it takes
    // all the weight. Only re-entry can give weight to a slot at zero.
    Candidates cands = axes_and_multiples({2.0});
    Design design(cands, {0, 1, 2}, {0.6, 0.4, 0.0});
    testing::internal::CaptureStderr();
    const int zeros = doptimal(design.get(), cands.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(zeros, 2);
    EXPECT_NEAR(design->freq[2], 1.0, 1e-15);
    EXPECT_LT(design->freq[0], 1e-8);
    EXPECT_EQ(design->freq[1], 0.0);
    EXPECT_EQ(design->det, 4.0 * design->freq[2] * design->freq[2]);
}

TEST(Doptimal, BoundaryStepTiesKeepTheReturnedSlotOrElseTheLowest) {
    // p = 1: the criterion is linear in the frequencies, so every full step
    // is accepted. Slots 0 and 1 are identical and tie for the boundary; the
    // slot set to exactly 0.0 is the chosen one, the other keeps a rounding
    // residue that counts as zero from then on.
    {
        // The returned slot (the last negative, 1) is among the tied ones.
        Candidates cands = Candidates::scalars({1, 1, 5});
        Design design(cands, {0, 1, 2}, {0.03, 0.03, 0.94});
        EXPECT_EQ(doptimal(design.get(), cands.get()), 2);
        EXPECT_EQ(design->freq[1], 0.0);
        EXPECT_NE(design->freq[0], 0.0);
        EXPECT_LT(std::fabs(design->freq[0]), 1e-8);
    }
    {
        // The returned slot (2) blocks later than the tied slots 0 and 1:
        // the lower of them wins.
        Candidates cands = Candidates::scalars({1, 1, 2, 5});
        Design design(cands, {0, 1, 2, 3}, {0.05, 0.05, 0.3, 0.6});
        EXPECT_EQ(doptimal(design.get(), cands.get()), 3);
        EXPECT_EQ(design->freq[0], 0.0);
        EXPECT_NE(design->freq[1], 0.0);
        EXPECT_LT(std::fabs(design->freq[1]), 1e-8);
        EXPECT_EQ(design->freq[2], 0.0);
    }
}

TEST(Doptimal, FailsOnTheFiveHundredthCountedCycle) {
    // p = 1 with n distinct values: each accepted full step zeroes the lowest
    // remaining protocol, so n protocols take n - 1 counted cycles.
    for (int n : {500, 501}) {
        SCOPED_TRACE(n);
        std::vector<double> information;
        std::vector<int> members;
        for (int i = 0; i < n; i++) {
            information.push_back(i + 1);
            members.push_back(i);
        }
        Candidates cands = Candidates::scalars(information);
        Design design(cands, members, std::vector<double>(n, 1.0 / n));
        testing::internal::CaptureStderr();
        const int result = doptimal(design.get(), cands.get());
        const std::string messages = testing::internal::GetCapturedStderr();
        if (n == 500) {
            EXPECT_EQ(result, 499);
            EXPECT_EQ(messages, "");
        } else {
            EXPECT_EQ(result, -10);
            EXPECT_EQ(messages, "Pb with convergence in doptimal \n");
        }
    }
}

TEST(TakeoutK, FindsTheFirstZeroWeightSlotAboveTheParameterCount) {
    // Variance functions at (1/2, 1/2) on the axes: 2 per axis, 2c for c I.
    Candidates cands = axes_and_multiples({2.0, 3.0, 0.5});
    struct Case {
        const char *what;
        std::vector<int> members;
        std::vector<double> freqs;
        int slot;
    };
    const std::vector<Case> cases = {
        {"nothing at zero", {0, 1}, {0.5, 0.5}, -1},
        {"at zero but not above p", {0, 1, 4}, {0.5, 0.5, 0.0}, -1},
        {"two qualify: the lower", {0, 1, 4, 3, 2}, {0.5, 0.5, 0.0, 0.0, 0.0}, 3},
        {"exactly the threshold qualifies", {0, 1, 2}, {0.5, 0.5 - 1e-8, 1e-8}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Design design(cands, c.members, c.freqs);
        int nzero = 7;
        EXPECT_EQ(takeout_k(design.get(), cands.get(), &nzero), c.slot);
        EXPECT_EQ(nzero, c.slot == -1 ? 7 : 6);
        EXPECT_EQ(design.freqs(), c.freqs);
    }
}

TEST(OptimLambda, HalvesTheStepUntilTheCriterionImprovesOrTheChangeIsTooSmall) {
    // det(f) = f0 f1 on the two axes.
    Candidates cands = axes_and_multiples({});
    struct Case {
        const char *what;
        std::vector<double> base;
        double lambda, scale;
        int result;
        std::vector<double> last_trial;  // what fisher was last evaluated at
        bool improves;
    };
    const std::vector<Case> cases = {
        {"first trial gains more than 1e-6", {0.6, 0.4}, 0.2, 1.0, 0, {0.5, 0.5}, true},
        {"after a singular trial", {0.9, 0.1}, 1.8, 1.0, 0, {0.45, 0.55}, true},
        {"gain of at most 1e-6", {0.5 + 1e-4, 0.5 - 1e-4}, 2e-4, 1.0, 1, {0.5, 0.5}, true},
        {"one trial, too small to go on", {0.5, 0.5}, 0.1, 1e-3, 1, {0.45, 0.55}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Design design(cands, {0, 1}, c.base);
        std::vector<double> base = c.base;
        const double entry = base[0] * base[1];
        double best = entry;
        const double dir[2] = {-1.0, 1.0};
        testing::internal::CaptureStderr();
        const int result = optim_lambda(design.get(), dir, base.data(), &best, c.lambda, entry, c.scale);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_DOUBLE_EQ(design->fisher[0], c.last_trial[0]);
        EXPECT_DOUBLE_EQ(design->fisher[2], c.last_trial[1]);
        if (c.improves) {
            EXPECT_EQ(base, design.freqs());
            EXPECT_EQ(best, design->det);
            EXPECT_GT(best, entry);
        } else {
            EXPECT_EQ(base, c.base);
            EXPECT_EQ(design.freqs(), c.base);
            EXPECT_EQ(best, entry);
        }
    }
}

TEST(DoptimalDeathTest, WorkStorageThatCannotBeHadEndsTheProcessLikeAFailedCheck) {
    EXPECT_DEATH(fedorov::record_operation("work storage of doptimal", []() -> int { throw std::bad_alloc(); }),
                 "Out of memory: work storage of doptimal could not be allocated");
}
