// Out of memory at every allocation of a build, one after the other (on the
// calling thread and on the workers): FEDOROV_OUT_OF_MEMORY with its
// message, the candidate set empty, nothing leaked (the sanitizer build's
// leak check), and the build whole once no allocation fails. Where another
// allocator replaces this one (valgrind's), the test says so and skips.
#include <atomic>
#include <cstdlib>
#include <new>

#include "reference_models.h"

using namespace model_test;

namespace {

std::atomic<long> countdown{0};  // 0: no failure; n: the n-th allocation fails

void *allocate(std::size_t size) {
    if (countdown.load() > 0 && countdown.fetch_sub(1) == 1) throw std::bad_alloc();
    void *block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

// Through a pointer, so that the call is not inlined from this file's
// definition: it reaches whatever operator new the process runs.
bool replacement_in_effect() {
    void *(*volatile probe)(std::size_t) = &::operator new;
    countdown = 1;
    try {
        ::operator delete(probe(8));
    } catch (const std::bad_alloc &) {
        return true;
    }
    countdown = 0;
    return false;
}

TEST(ModelOutOfMemory, EveryAllocationOfABuildFailsCleanly) {
    if (!replacement_in_effect()) GTEST_SKIP() << "operator new is replaced by another allocator";
    ModelPtr m = m5();
    const std::vector<double> grid = {0.5, 1, 2, 4, 8, 12, 24};
    const int both[2] = {1, 2};
    fedorov_sampling_group g{};
    g.nresponses = 2;
    g.responses = both;
    g.ntimes = static_cast<int>(grid.size());
    g.times = grid.data();
    g.min_samples = 2;
    g.max_samples = 3;
    fedorov_model_candidate_options o;
    fedorov_model_candidate_options_init(&o);
    o.threads = 2;
    o.fim = FEDOROV_FIM_FULL;
    fedorov_model_candidates *raw = nullptr;
    ASSERT_EQ(fedorov_model_candidates_create(&raw), FEDOROV_OK);
    CandidatesPtr c(raw);
    int failures = 0;
    for (long fail_at = 1;; fail_at++) {
        countdown = fail_at;
        const int status = fedorov_model_candidates_build(c.get(), m.get(), 1, &g, &o);
        const bool exhausted = countdown.load() > 0;  // the build never reached allocation fail_at
        countdown = 0;
        if (exhausted) {
            ASSERT_EQ(status, FEDOROV_OK) << fedorov_model_candidates_message(c.get());
            EXPECT_EQ(fedorov_model_candidates_count(c.get()), 21 + 35);
            break;
        }
        // A worker's refused allocation may leave it to the other thread: the
        // build then succeeds all the same.
        if (status == FEDOROV_OK) continue;
        failures++;
        ASSERT_EQ(status, FEDOROV_OUT_OF_MEMORY) << "allocation " << fail_at;
        EXPECT_NE(std::string(fedorov_model_candidates_message(c.get())).find("out of memory"), std::string::npos)
            << fedorov_model_candidates_message(c.get());
        EXPECT_EQ(fedorov_model_candidates_count(c.get()), 0);
        ASSERT_LT(fail_at, 100000);
    }
    EXPECT_GT(failures, 10);
}

}  // namespace
