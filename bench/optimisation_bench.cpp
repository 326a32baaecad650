// Speed of one whole optimisation through FedorovInit_R on a large candidate
// list, against reading the same list alone.
//
// The candidates are the one-compartment oral-dose model of examples/pk
// (p = 8) sampled at every set of 2 to 4 times among 1, 2, ..., 30 h: 31900
// candidates, about 25 MB. The file is written to the system's temporary
// directory and removed at the end.
// Run: build/bench/optimisation_bench --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "candidate_writer.h"
#include "fedorov.h"
#include "pk_model.h"
#include "subsets.h"

namespace {

constexpr int parameters = pkgen::parameter_count;
constexpr int samples = 1200;
constexpr int slots = parameters * (parameters + 1) / 2;

struct Workload {
    std::filesystem::path directory;
    std::string candidates, results;
    int ncand = 0;
    int largest_ntps = 4;
};

Workload workload;

void generate() {
    workload.directory =
        std::filesystem::temp_directory_path() / ("fedorov-optimisation-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(workload.directory);
    workload.candidates = (workload.directory / "candidates.txt").string();
    workload.results = (workload.directory / "results.txt").string();
    std::vector<double> grid;
    for (int hour = 1; hour <= 30; hour++) grid.push_back(hour);

    std::FILE *out = std::fopen(workload.candidates.c_str(), "w");
    if (out == nullptr) std::exit(1);
    const pkgen::PkParameters model;
    long label = 0;
    pkgen::for_each_subset(grid, 2, workload.largest_ntps, [&](const std::vector<double> &times) {
        const pkgen::FisherMatrix fisher = pkgen::fo_fisher(model, times);
        return pkgen::write_candidate(out, ++label, times, fisher.data(), parameters);
    });
    std::fclose(out);
    workload.ncand = static_cast<int>(label);
}

void BM_read_candidates(benchmark::State &state) {
    for (auto _ : state) {
        PROTOC *cands =
            readfich_R(workload.candidates.c_str(), workload.results.c_str(), workload.ncand, parameters, samples);
        if (cands == nullptr) state.SkipWithError("the reader failed");
        state.PauseTiming();
        for (int i = 0; i < workload.ncand && cands; i++) PROTOC_destroy(&cands[i]);
        std::free(cands);
        state.ResumeTiming();
    }
    state.counters["candidates"] = workload.ncand;
}

void BM_whole_optimisation(benchmark::State &state) {
    int status = 0;
    for (auto _ : state) {
        char *files[2] = {workload.candidates.data(), workload.results.data()};
        int dims[3] = {workload.ncand, parameters, samples};
        int nprot = 0, errcode = 0;
        std::vector<int> numprot(slots), ntpsprot(slots);
        std::vector<double> propsubj(slots), tpsprot(slots * workload.largest_ntps), fisher(slots);
        // Start from one set of four times: 1, 2, 3 and 30 h (non-singular).
        int protinit[1 + slots] = {1, 435 + 4060 + 27};
        std::vector<double> freq(slots, 0.0);
        freq[0] = 1.0;
        FedorovInit_R(files, dims, &nprot, numprot.data(), propsubj.data(), ntpsprot.data(), tpsprot.data(),
                      fisher.data(), &errcode, protinit, freq.data());
        status = errcode;
        benchmark::DoNotOptimize(fisher.data());
    }
    if (status < 0) state.SkipWithError("the optimisation failed");
    state.counters["candidates"] = workload.ncand;
    state.counters["iterations"] = status;
}

BENCHMARK(BM_read_candidates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_whole_optimisation)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    generate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!std::getenv("FEDOROV_BENCH_KEEP")) std::filesystem::remove_all(workload.directory);
    return 0;
}
