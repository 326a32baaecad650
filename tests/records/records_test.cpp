#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "fedorov.h"
#include "base/packed.h"

using fedorov::packed_index;
using fedorov::packed_size;

TEST(PackedStorage, IndicesFollowTheLowerTriangleRowByRow) {
    EXPECT_EQ(packed_size(1), 1);
    EXPECT_EQ(packed_size(3), 6);
    const int expected[3][3] = {{0, -1, -1}, {1, 2, -1}, {3, 4, 5}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j <= i; j++) EXPECT_EQ(packed_index(i, j), expected[i][j]);
    EXPECT_EQ(packed_index(2, 1), 4);  // (1, 2) is the same element
}

TEST(Protoc, AllocGivesZeroFilledArraysAndEmptyOnesForZeroCounts) {
    PROTOC p{};
    PROTOC_alloc(&p, 3, 2);
    EXPECT_EQ(p.ntps, 3);
    EXPECT_EQ(p.npar, 2);
    for (int i = 0; i < 3; i++) EXPECT_EQ(p.tps[i], 0.0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(p.fisher[i], 0.0);
    PROTOC_destroy(&p);
    EXPECT_EQ(p.ntps, 3);  // counts survive the release

    PROTOC empty{};
    PROTOC_alloc(&empty, 0, 0);
    EXPECT_NE(empty.tps, nullptr);
    EXPECT_NE(empty.fisher, nullptr);
    PROTOC_destroy(&empty);
    PROTOC_destroy(nullptr);
}

TEST(Protoc, CopyTakesTheSourceCountsAndLeavesTheRestOfTheDestination) {
    PROTOC src{}, dst{};
    PROTOC_alloc(&src, 3, 2);
    PROTOC_alloc(&dst, 5, 2);
    for (int i = 0; i < 5; i++) dst.tps[i] = -1.0;
    for (int i = 0; i < 3; i++) {
        src.tps[i] = i + 1.0;
        src.fisher[i] = 10.0 * (i + 1);
    }
    PROTOC_copy(&src, &dst);
    const double times[5] = {1, 2, 3, -1, -1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(dst.tps[i], times[i]);
    for (int i = 0; i < 3; i++) EXPECT_EQ(dst.fisher[i], src.fisher[i]);
    EXPECT_EQ(dst.ntps, 5);
    PROTOC_destroy(&src);
    PROTOC_destroy(&dst);
}

TEST(Poprot, AllocStartsEmptyAndUnevaluated) {
    POPROT *p = POPROT_alloc(2, 3, 7);
    EXPECT_EQ(p->nmax, 7);
    EXPECT_EQ(p->np, 2);
    EXPECT_EQ(p->npar, 3);
    EXPECT_EQ(p->det, 1.0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(p->fisher[i], 0.0);
        EXPECT_EQ(p->finv[i], 0.0);
    }
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(p->freq[i], 0.0);
        EXPECT_EQ(p->num[i], 0);
        EXPECT_EQ(p->pind[i].tps, nullptr);
        EXPECT_EQ(p->pind[i].fisher, nullptr);
        EXPECT_EQ(p->pind[i].ntps, 0);
    }
    // Filled slots belong to the holder: POPROT_destroy leaves them alone.
    PROTOC_alloc(&p->pind[0], 1, 3);
    PROTOC slot = p->pind[0];
    POPROT_destroy(p);
    std::free(p);
    PROTOC_destroy(&slot);
}

// One call releases a design with its filled slots, or a candidate array with
// its records; the leak checks of the sanitizer and valgrind runs see the rest.
TEST(OneCallRelease, FreesTheSlotsTheArraysAndTheBlock) {
    POPROT *pop = POPROT_alloc(2, 3, 7);
    PROTOC_alloc(&pop->pind[0], 2, 3);
    PROTOC_alloc(&pop->pind[1], 0, 3);
    POPROT_free(pop);
    POPROT_free(nullptr);

    PROTOC *cands = static_cast<PROTOC *>(std::calloc(3, sizeof(PROTOC)));
    ASSERT_NE(cands, nullptr);
    for (int c = 0; c < 3; c++) PROTOC_alloc(&cands[c], c + 1, 2);
    PROTOC_array_free(cands, 3);
    PROTOC_array_free(nullptr, 5);
    PROTOC_array_free(static_cast<PROTOC *>(std::calloc(1, sizeof(PROTOC))), 0);
}

TEST(Matrix, CreateGivesRowsOfZerosAndDestroyKeepsTheRecord) {
    matrix *mat = matrix_create(2, 3);
    ASSERT_EQ(mat->nrow, 2);
    ASSERT_EQ(mat->ncol, 3);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(mat->m[i][j], 0.0);
    matrix_destroy(mat);
    EXPECT_EQ(mat->nrow, 2);
    std::free(mat);
    matrix_destroy(nullptr);
}

#if !defined(__SANITIZE_ADDRESS__)
// A failed allocation names the array and ends the process, in every build:
// "Out of memory: the check `p->tps!=NULL' failed.", as inside an entry point.
static void exhaust_address_space_then(void (*allocate)()) {
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    allocate();
}

TEST(AllocationChecksDeathTest, NameTheArrayThatFailed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(exhaust_address_space_then([] {
                     PROTOC p{};
                     PROTOC_alloc(&p, 1 << 30, 1);
                 }),
                 "the check `p->tps!=NULL' failed");
    EXPECT_DEATH(exhaust_address_space_then([] {
                     PROTOC p{};
                     PROTOC_alloc(&p, 1, 30000);
                 }),
                 "the check `p->fisher!=NULL' failed");
    EXPECT_DEATH(exhaust_address_space_then([] { POPROT_alloc(0, 1, 1 << 30); }),
                 "the check `p->num!=NULL' failed");
    EXPECT_DEATH(exhaust_address_space_then([] { matrix_create(1, 1 << 30); }),
                 "the check `mat->m\\[i\\]!=NULL' failed");
    EXPECT_DEATH(PROTOC_alloc(new PROTOC{}, -1, 1), "the check `p->tps!=NULL' failed");
}
#endif
