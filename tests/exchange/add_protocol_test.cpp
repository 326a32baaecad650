#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"

using fedorov_test::Candidate;
using fedorov_test::Candidates;
using fedorov_test::Design;

namespace {

// With finv = I (p = 2) the variance function of (a, b, c) is a + c.
void set_identity_inverse(POPROT *pop) {
    pop->finv[0] = 1.0;
    pop->finv[1] = 0.0;
    pop->finv[2] = 1.0;
}

int add_quietly(const Candidates &cands, Design &design, int ncand) {
    testing::internal::CaptureStderr();
    const int result = ajout(cands.get(), design.get(), ncand);
    testing::internal::GetCapturedStderr();
    return result;
}

}  // namespace

TEST(Ajout, HighestIndexWinsATieAndOthersScaleByOneMinusAlpha) {
    // Variance functions 2, 4, 4, 1: candidates 1 and 2 tie above p = 2.
    Candidates cands(2, {{{1.0}, {1, 0, 1}}, {{2.0}, {3, 0, 1}}, {{3.0, 4.0}, {1, 0, 3}}, {{5.0}, {0.5, 0, 0.5}}});
    Design design(cands, {0}, {1.0});
    set_identity_inverse(design.get());
    ASSERT_EQ(ajout(cands.get(), design.get(), cands.count()), 0);
    ASSERT_EQ(design->np, 2);
    EXPECT_EQ(design->num[1], 2);
    // alpha = (4 - 2) / (2 (4 - 1)) = 1/3.
    EXPECT_EQ(design->freq[1], 2.0 / 6.0);
    EXPECT_EQ(design->freq[0], 1.0 * (1 - 2.0 / 6.0));
    // The new slot is a copy with arrays of its own.
    const PROTOC &added = design->pind[1];
    ASSERT_EQ(added.ntps, 2);
    EXPECT_NE(added.tps, cands.get()[2].tps);
    EXPECT_EQ(added.tps[1], 4.0);
    EXPECT_EQ(std::vector<double>(added.fisher, added.fisher + 3), (std::vector<double>{1, 0, 3}));
    // The closing evaluation describes the new design.
    EXPECT_DOUBLE_EQ(design->fisher[0], 1.0);
    EXPECT_DOUBLE_EQ(design->fisher[2], 2.0 / 3.0 + 1.0);
}

TEST(Ajout, CandidatesInTheDesignAreSkippedEvenAtZeroFrequency) {
    Candidates cands(2, {{{1.0}, {1, 0, 1}}, {{2.0}, {3, 0, 1}}, {{3.0}, {1, 0, 3}}});
    Design design(cands, {0, 2}, {1.0, 0.0});
    set_identity_inverse(design.get());
    ASSERT_EQ(add_quietly(cands, design, cands.count()), 0);
    ASSERT_EQ(design->np, 3);
    EXPECT_EQ(design->num[2], 1);
}

TEST(Ajout, NothingIsAddedWithoutAVarianceFunctionClearlyAboveP) {
    struct Case {
        const char *what;
        std::vector<Candidate> list;
        std::vector<int> members;
        int ncand;
    };
    const std::vector<Case> cases = {
        {"largest equals p exactly", {{{1.0}, {1, 0, 1}}, {{2.0}, {0.5, 0, 1.5}}}, {0}, 2},
        {"every candidate present", {{{1.0}, {1, 0, 1}}, {{2.0}, {3, 0, 3}}}, {0, 1}, 2},
        {"no candidates at all", {{{1.0}, {3, 0, 3}}}, {}, 0},
        {"not a number", {{{1.0}, {1, 0, 1}}, {{2.0}, {NAN, 0, 1}}}, {0}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Candidates cands(2, c.list);
        std::vector<double> freqs(c.members.size(), 1.0 / c.members.size());
        Design design(cands, c.members, freqs);
        set_identity_inverse(design.get());
        EXPECT_EQ(add_quietly(cands, design, c.ncand), 1);
        EXPECT_EQ(design->np, static_cast<int>(c.members.size()));
        EXPECT_EQ(design.freqs(), freqs);
        // The closing evaluation ran: fisher is the weighted sum.
        double weighted = 0;
        for (size_t i = 0; i < c.members.size(); i++) weighted += freqs[i] * c.list[c.members[i]].fisher[0];
        EXPECT_EQ(design->fisher[0], weighted);
    }
}

TEST(Ajout, EmptyDesignTakesAlphaAndOneParameterTakesAllTheWeight) {
    Candidates two(2, {{{1.0}, {2, 0, 2}}});
    Design empty(two, {}, {});
    set_identity_inverse(empty.get());
    ASSERT_EQ(add_quietly(two, empty, 1), 0);
    ASSERT_EQ(empty->np, 1);
    EXPECT_EQ(empty->freq[0], 2.0 / 6.0);

    // p = 1: alpha = (d - 1) / (d - 1) = 1.
    Candidates one = Candidates::scalars({1.0, 4.0});
    Design design(one, {0}, {1.0});
    design->finv[0] = 1.0;
    ASSERT_EQ(ajout(one.get(), design.get(), 2), 0);
    EXPECT_EQ(design.freqs(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(design->det, 4.0);

    // The tolerance is strict: one unit in the last place above p = 1 (2^-52)
    // is a gain.
    Candidates close = Candidates::scalars({1.0, 1.0 + 0x1p-52});
    Design near(close, {0}, {1.0});
    near->finv[0] = 1.0;
    EXPECT_EQ(ajout(close.get(), near.get(), 2), 0);
    EXPECT_EQ(near.freqs(), (std::vector<double>{0.0, 1.0}));
}

TEST(Ajout, AFullDesignGetsNothingAndNoSlotPastItsCapacity) {
    Candidates cands(2, {{{1.0}, {1, 0, 1}}, {{2.0}, {3, 0, 3}}});
    Design design(cands, {0}, {1.0}, /*capacity=*/1);
    set_identity_inverse(design.get());
    EXPECT_EQ(ajout(cands.get(), design.get(), 2), 1);
    EXPECT_EQ(design->np, 1);
    EXPECT_EQ(design.freqs(), (std::vector<double>{1.0}));
    EXPECT_EQ(design->det, 1.0);  // evaluated: fisher (1, 0, 1)
    EXPECT_EQ(design->fisher[2], 1.0);
}
