// The cost of routing the library's allocations through allocate_zeroed (a
// plain call in its own object, so that the failing-allocator test can link
// its own) beside calling calloc directly, in one process and one run, with
// lik on a design of order 8 (the PK example's size: 8 small arrays per call)
// for scale.
// Run: build/bench/allocation_bench --benchmark_repetitions=5
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fedorov.h"
#include "base/allocation.h"

namespace {

constexpr int order = 8;

void calloc_directly(benchmark::State &state) {
    for (auto _ : state) {
        double *block = static_cast<double *>(std::calloc(order, sizeof(double)));
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void through_zero_alloc(benchmark::State &state) {
    for (auto _ : state) {
        double *block = fedorov::zero_alloc<double>(order);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// A design of two protocols whose Fisher matrices are diagonal: the whole of
// lik, its eight allocations included.
void lik_of_order_8(benchmark::State &state) {
    PROTOC cands[2];
    for (PROTOC &c : cands) {
        PROTOC_alloc(&c, 1, order);
        for (int i = 0; i < order; i++) c.fisher[i * (i + 1) / 2 + i] = 1.0 + i;
    }
    const int protinit[3] = {2, 1, 2};
    const double freq[2] = {0.5, 0.5};
    POPROT *pop = initprot(cands, protinit, freq);
    for (auto _ : state) benchmark::DoNotOptimize(lik(pop));
    POPROT_free(pop);
    for (PROTOC &c : cands) PROTOC_destroy(&c);
}

}  // namespace

BENCHMARK(calloc_directly);
BENCHMARK(through_zero_alloc);
BENCHMARK(lik_of_order_8);
BENCHMARK_MAIN();
