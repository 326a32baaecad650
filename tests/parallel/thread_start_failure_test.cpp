// Threads that cannot be started: this executable's pthread_create, which
// the C++ runtime's std::thread calls in place of the system's, refuses every
// thread while armed (as the system does when it runs out of threads or
// memory). Every way the library starts threads (a split of a scan, the
// workers of a run, the parallel reader's rounds, the matrix checks) must
// then do the work on the threads it has: the same results, bit for bit, as
// on one thread.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_run.h"
#include "fedorov.h"
#include "parallel/threads.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<long> refused{0};

// Refuses threads for its lifetime.
class NoThreads {
public:
    NoThreads() { armed = true; }
    ~NoThreads() { armed = false; }
    NoThreads(const NoThreads &) = delete;
    NoThreads &operator=(const NoThreads &) = delete;
};

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                              void *argument) {
    if (armed.load()) {
        refused++;
        return EAGAIN;
    }
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create system_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return system_create(thread, attributes, start, argument);
}

namespace {

using fedorov_test::CandidateSetPtr;

const std::string pk = FEDOROV_EXAMPLES_DIR "/pk/candidates.txt";

TEST(ThreadStartFailure, ASplitThatGetsNoThreadRunsEveryPartOnTheCallingThread) {
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "in a pool" : "threads of the call");
        const long before = refused;
        std::vector<int> runs(8, 0);
        std::vector<pthread_t> ran_on(8);
        {
            const NoThreads none;
            const auto job = [&](int part) {
                runs[static_cast<std::size_t>(part)]++;
                ran_on[static_cast<std::size_t>(part)] = pthread_self();
            };
            if (pooled) {
                // The pool's workers are refused, then the split's own.
                const fedorov::ThreadPoolScope pool;
                fedorov::run_parts(8, job);
            } else {
                fedorov::run_parts(8, job);
            }
        }
        EXPECT_GT(refused - before, 0);
        EXPECT_EQ(runs, std::vector<int>(8, 1));
        for (pthread_t thread : ran_on) EXPECT_TRUE(pthread_equal(thread, pthread_self()));
    }
}

std::vector<double> design_bits(const fedorov_design *d) {
    std::vector<double> bits(d->frequencies, d->frequencies + d->nprot);
    bits.insert(bits.end(), d->candidates, d->candidates + d->nprot);
    bits.insert(bits.end(), d->fisher, d->fisher + FEDOROV_PACKED_SIZE(d->npar));
    bits.push_back(d->det);
    bits.push_back(d->max_variance);
    return bits;
}

// The whole engine on eight threads that it cannot have: the same set, the
// same refined design and certificate as on one.
TEST(ThreadStartFailure, TheEngineGivesTheSameResultsOnTheThreadsItHas) {
    const auto run = [&](int threads) {
        // A grain of 1: every scan and read of this small problem is split.
        const fedorov::ThreadCountScope grain(threads, 1.0);
        fedorov_candidates *read = nullptr;
        EXPECT_EQ(fedorov_candidates_read(pk.c_str(), 0, 8, 1200, threads, &read), FEDOROV_OK);
        CandidateSetPtr set(read);
        fedorov_options options;
        fedorov_options_init(&options);
        options.threads = threads;
        options.refine = 1;
        fedorov_design *design = nullptr;
        EXPECT_EQ(fedorov_optimise(set.get(), &options, &design), FEDOROV_OK);
        fedorov_test::DesignPtr owned(design);
        std::vector<double> bits = design_bits(design);
        std::vector<double> variance(375);
        fedorov_certificate certificate{};
        EXPECT_EQ(fedorov_certificate_compute(set.get(), design->nprot, design->candidates, design->frequencies,
                                              threads, variance.data(), &certificate),
                  FEDOROV_OK);
        bits.insert(bits.end(), variance.begin(), variance.end());
        return bits;
    };
    const std::vector<double> one = run(1);
    const long before = refused;
    std::vector<double> eight;
    {
        const NoThreads none;
        eight = run(8);
    }
    EXPECT_GT(refused - before, 0);
    ASSERT_EQ(eight.size(), one.size());
    EXPECT_EQ(std::memcmp(eight.data(), one.data(), sizeof(double) * one.size()), 0);
}

}  // namespace
