// initprot: the initial population protocol is made of independent copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fedorov.h"

namespace {

// Five candidates with p = 3; candidate c has c + 1 times, all its values
// distinct from every other candidate's.
class InitialDesign : public testing::Test {
protected:
    void SetUp() override {
        // Zeroed C memory, so the records hold no stray pointers before PROTOC_alloc fills them
        // in.
        cands_ = static_cast<PROTOC *>(std::calloc(ncand, sizeof(PROTOC)));
        for (int c = 0; c < ncand; ++c) {
            PROTOC_alloc(&cands_[c], c + 1, 3);
            // Candidate c = 2 gets the times 20, 21, 22 and the matrix entries 200 to 205. The six
            // entries are the lower triangle for p = 3, 3 * 4 / 2.
            for (int t = 0; t <= c; ++t) cands_[c].tps[t] = 10.0 * c + t;
            for (int k = 0; k < 6; ++k) cands_[c].fisher[k] = 100.0 * c + k;
        }
    }
    void TearDown() override {
        release_candidates();
        POPROT_free(pop_);
    }
    void release_candidates() {
        PROTOC_array_free(cands_, ncand);
        // TearDown calls this again after a test that has already released the array, and must not
        // pass on the freed address.
        cands_ = nullptr;
    }
    // Both slot and c count from 0, whereas the numbers in protinit count from 1.
    void expect_copy_of(int slot, int c) const {
        const PROTOC &copy = pop_->pind[slot];
        ASSERT_EQ(copy.ntps, c + 1);
        ASSERT_EQ(copy.npar, 3);
        for (int t = 0; t <= c; ++t) EXPECT_EQ(copy.tps[t], 10.0 * c + t);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(copy.fisher[k], 100.0 * c + k);
    }

    static constexpr int ncand = 5;
    PROTOC *cands_ = nullptr;
    POPROT *pop_ = nullptr;
};

TEST_F(InitialDesign, CopiesTheListedCandidatesUnevaluated) {
    // The first element is the number of protocols and the rest are candidate numbers from 1. Here
    // two protocols use candidates 5 and 1, which num stores from 0 as 4 and 0.
    const int protinit[] = {2, 5, 1};
    const double freqprot[] = {0.25, 0.75};
    pop_ = initprot(cands_, protinit, freqprot);
    EXPECT_EQ(pop_->nmax, 7);
    EXPECT_EQ(pop_->np, 2);
    EXPECT_EQ(pop_->npar, 3);
    EXPECT_EQ(pop_->num[0], 4);
    EXPECT_EQ(pop_->num[1], 0);
    EXPECT_EQ(pop_->freq[0], 0.25);
    EXPECT_EQ(pop_->freq[1], 0.75);
    expect_copy_of(0, 4);
    expect_copy_of(1, 0);
    // The design has not been evaluated yet: the determinant is 1 and both matrices are zero.
    EXPECT_EQ(pop_->det, 1.0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(pop_->fisher[k], 0.0);
        EXPECT_EQ(pop_->finv[k], 0.0);
    }
    // Slots from np up to nmax stay empty, with null arrays and zero frequency.
    for (int slot = 2; slot < 7; ++slot) {
        EXPECT_EQ(pop_->pind[slot].tps, nullptr);
        EXPECT_EQ(pop_->pind[slot].fisher, nullptr);
        EXPECT_EQ(pop_->freq[slot], 0.0);
    }
}

TEST_F(InitialDesign, CopiesOutliveTheCandidatesAndAreDistinct) {
    // Candidate 2 is listed twice, and each mention must get arrays of its own.
    const int protinit[] = {3, 2, 2, 4};
    const double freqprot[] = {0.5, 0.7, 0.1};  // not summing to 1: kept as passed
    pop_ = initprot(cands_, protinit, freqprot);
    EXPECT_NE(pop_->pind[0].tps, pop_->pind[1].tps);
    EXPECT_NE(pop_->pind[0].fisher, pop_->pind[1].fisher);
    EXPECT_NE(pop_->pind[0].tps, cands_[1].tps);
    // Changing the source and then releasing it shows in turn that the copies share no storage
    // with the candidates.
    cands_[1].tps[0] = -1.0;
    cands_[1].fisher[0] = -1.0;
    expect_copy_of(0, 1);
    release_candidates();
    expect_copy_of(0, 1);
    expect_copy_of(1, 1);
    expect_copy_of(2, 3);
    EXPECT_EQ(pop_->freq[0], 0.5);
    EXPECT_EQ(pop_->freq[1], 0.7);
    EXPECT_EQ(pop_->freq[2], 0.1);
}

// Beyond the host's bounds, no slot past the capacity is written.
TEST_F(InitialDesign, MoreProtocolsThanTheUsualCapacityGetRoomForAll) {
    // Nine protocols exceed the capacity of 7 seen in the other tests. The capacity becomes 10, so
    // one empty slot remains after the last protocol.
    std::vector<int> protinit = {9};
    std::vector<double> freqprot;
    for (int i = 0; i < 9; ++i) {
        protinit.push_back(i % ncand + 1);
        freqprot.push_back(1.0 / 9);
    }
    pop_ = initprot(cands_, protinit.data(), freqprot.data());
    EXPECT_EQ(pop_->np, 9);
    EXPECT_EQ(pop_->nmax, 10);
    for (int i = 0; i < 9; ++i) expect_copy_of(i, i % ncand);
    EXPECT_EQ(pop_->pind[9].tps, nullptr);
}

TEST_F(InitialDesign, NegativeCountIsAnEmptyDesign) {
    // A count of -3 acts as zero: the candidate numbers after it are ignored and the capacity
    // stays at 7.
    const int protinit[] = {-3, 1, 2, 3};
    const double freqprot[] = {1.0, 1.0, 1.0};
    pop_ = initprot(cands_, protinit, freqprot);
    EXPECT_EQ(pop_->np, 0);
    EXPECT_EQ(pop_->nmax, 7);
    EXPECT_EQ(pop_->pind[0].tps, nullptr);
}

}  // namespace
