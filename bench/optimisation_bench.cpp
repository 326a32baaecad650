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
#include "fedorov_model.h"

namespace {

constexpr int parameters = 8;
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

    // examples/pk's model (fedorov-pkgen's defaults) through the model library.
    fedorov_model *m = nullptr;
    fedorov_model_structure s{1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_ELIMINATION_CL, 0, 0, FEDOROV_EFFECT_NONE};
    const fedorov_dose dose{0.0, 100.0, 0.0};
    const fedorov_arm arm{nullptr, 1, &dose, 0.0};
    const int response = 1;
    const fedorov_sampling_group group{
        1, &response, static_cast<int>(grid.size()), grid.data(), 2, workload.largest_ntps, 0, 0.0, 0, nullptr};
    fedorov_model_candidates *c = nullptr;
    if (fedorov_model_create(&m) != FEDOROV_OK || fedorov_model_set_structure(m, &s) != FEDOROV_OK ||
        fedorov_model_set_sigma_scale(m, FEDOROV_SIGMA_SD) != FEDOROV_OK ||
        fedorov_model_set_parameter(m, "ka", 1.5, 1) != FEDOROV_OK ||
        fedorov_model_set_parameter(m, "CL", 2, 1) != FEDOROV_OK ||
        fedorov_model_set_parameter(m, "V", 20, 1) != FEDOROV_OK ||
        fedorov_model_set_random_effect(m, "ka", FEDOROV_IIV_EXPONENTIAL, 0.25, 1) != FEDOROV_OK ||
        fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, 0.09, 1) != FEDOROV_OK ||
        fedorov_model_set_random_effect(m, "V", FEDOROV_IIV_EXPONENTIAL, 0.04, 1) != FEDOROV_OK ||
        fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED_SD, 0.1, 1, 0.1, 1) != FEDOROV_OK ||
        fedorov_model_add_arm(m, &arm) != FEDOROV_OK || fedorov_model_candidates_create(&c) != FEDOROV_OK ||
        fedorov_model_candidates_build(c, m, 1, &group, nullptr) != FEDOROV_OK)
        std::exit(1);
    std::FILE *out = std::fopen(workload.candidates.c_str(), "w");
    if (out == nullptr) std::exit(1);
    workload.ncand = fedorov_model_candidates_count(c);
    for (int k = 1; k <= workload.ncand; k++) {
        const double *t = fedorov_model_candidates_times(c, k);
        const std::vector<double> times(t, t + fedorov_model_candidates_nsamples(c, k));
        pkgen::write_candidate(out, k, times, fedorov_model_candidates_fisher(c, k), parameters);
    }
    std::fclose(out);
    fedorov_model_candidates_free(c);
    fedorov_model_free(m);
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
