#include <gtest/gtest.h>

#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"

using fedorov_test::Candidates;
using fedorov_test::Design;

namespace {

Candidates three_candidates() {
    return Candidates(2, {{{1.0}, {1, 0, 0}}, {{2.0, 3.0}, {0, 0, 1}}, {{4.0, 5.0, 6.0}, {2, 1, 2}}});
}

}  // namespace

TEST(Tassement, DropsFrequenciesBelowTheThresholdAndKeepsTheOrder) {
    struct Case {
        const char *what;
        std::vector<double> freqs;
        std::vector<int> kept_members;
        std::vector<double> kept_freqs;
    };
    const std::vector<Case> cases = {
        {"nothing below", {0.2, 0.3, 0.5}, {0, 1, 2}, {0.2, 0.3, 0.5}},
        {"first dropped", {0.0, 0.5, 0.5}, {1, 2}, {0.5, 0.5}},
        {"middle dropped", {0.6, 5e-9, 0.4}, {0, 2}, {0.6, 0.4}},
        {"exactly the threshold stays", {1e-8, 0.5, 0.5 - 1e-8}, {0, 1, 2}, {1e-8, 0.5, 0.5 - 1e-8}},
        {"a rounding residue below zero", {0.5, -1e-17, 0.5}, {0, 2}, {0.5, 0.5}},
        {"everything dropped", {0.0, 9.9e-9, -0.0}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Candidates cands = three_candidates();
        Design design(cands, {0, 1, 2}, c.freqs);
        tassement(design.get());
        EXPECT_EQ(design.members(), c.kept_members);
        EXPECT_EQ(design.freqs(), c.kept_freqs);
        // Every slot in use holds its own full copy of its candidate.
        for (int i = 0; i < design->np; i++) {
            const PROTOC &slot = design->pind[i];
            const PROTOC &source = cands.get()[design->num[i]];
            ASSERT_EQ(slot.ntps, source.ntps);
            EXPECT_NE(slot.tps, source.tps);
            EXPECT_EQ(std::vector<double>(slot.tps, slot.tps + slot.ntps),
                      std::vector<double>(source.tps, source.tps + source.ntps));
            EXPECT_EQ(std::vector<double>(slot.fisher, slot.fisher + 3),
                      std::vector<double>(source.fisher, source.fisher + 3));
        }
        // Slots left behind have been released.
        for (int i = design->np; i < 3; i++) {
            EXPECT_EQ(design->pind[i].tps, nullptr);
            EXPECT_EQ(design->pind[i].fisher, nullptr);
        }
    }
}

TEST(Tassement, LeavesTheEvaluationStaleAndAFreedSlotReusable) {
    Candidates cands = three_candidates();
    Design design(cands, {0, 1, 2}, {0.5, 0.0, 0.5});
    lik(design.get());
    const double det = design->det;
    tassement(design.get());
    EXPECT_EQ(design->det, det);
    // The dropped candidate is eligible again and its slot is refilled.
    design->finv[0] = 1.0;
    design->finv[2] = 1.0;
    testing::internal::CaptureStderr();
    Candidates wider(2, {{{1.0}, {1, 0, 0}}, {{2.0, 3.0}, {5, 0, 5}}, {{4.0, 5.0, 6.0}, {2, 1, 2}}});
    ASSERT_EQ(ajout(wider.get(), design.get(), 3), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(design.members(), (std::vector<int>{0, 2, 1}));
}
