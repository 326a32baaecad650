// Today's sequential path beside the parallel one, in one process and one
// run, on the two large problems:
//   surface: full quadratic in 3 factors on a 101^3 grid of [-1, 1]^3
//            (1,030,301 rank-one candidates, p = 10, every real %.17g);
//   rank:    10^6 candidates of 2 to 4 points each (rank > 1), p = 12, the
//            fedorov-rankgen problem with 12 significant digits (2.2 GB).
// For each: reading (MB/s), the variance scan of the adding step (ns per
// candidate), the whole optimisation from the file (seconds: FedorovInit_R on
// one thread, the engine's fedorov_candidates_read and fedorov_optimise on
// 1 to 8), and the peak
// resident memory of each benchmark alone (the kernel's high-water mark is
// reset before each). "legacy" is the scan loop as it was (a search of the
// design per candidate, one chain of additions at a time). "exchange" is the
// exchange loop alone from the greedy start (N = 100, no results file), with
// full scans (pruned = 0) and with the exact pruning of the forward step's
// scan (pruned = 1): seconds, iterations, and the matrices read against a
// full scan's at every call; the two designs must be equal bit for bit.
// Run (the files take about a minute to write; FEDOROV_BENCH_DIR keeps them
// there for the next run; FEDOROV_BENCH_SMALL=1 makes both problems small):
//   FEDOROV_BENCH_DIR=/var/tmp/fedorov-bench build/bench/parallel_bench
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "candidate_writer.h"
#include "criterion/pruned_scan.h"
#include "criterion/variance_scan.h"
#include "engine/greedy_start.h"
#include "exchange/exchange_run.h"
#include "fedorov.h"
#include "input/parallel_reader.h"
#include "parallel/threads.h"
#include "rank_problem.h"
#include "base/packed.h"
#include "response_surface.h"

namespace {

namespace fs = std::filesystem;

struct problem {
    std::string name, path;
    int ncand = 0, p = 0, N = 100;
    long long bytes = 0;
    std::vector<int> start;  // protinit: k, then k 1-based numbers
};

std::string bench_directory;
bool keep_files = false;
problem problems[2];

double status_megabytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::atof(line.c_str() + length) / 1024.0;
    return 0.0;
}

// The kernel's peak resident set, reset so that each benchmark has its own
// (freed heap given back first): returns the resident set at the start.
double reset_peak_memory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_megabytes("VmRSS:");
}
// What the benchmark added to the resident set at its peak.
double peak_memory_megabytes(double start) { return status_megabytes("VmHWM:") - start; }

void write_surface(const std::string &path, int points) {
    const pkgen::ResponseSurface surface(3, 2, points);
    std::FILE *out = std::fopen(path.c_str(), "w");
    const int p = surface.parameters();
    std::vector<double> coordinates, regressors, fisher(static_cast<size_t>(p) * p);
    for (long long i = 0; i < surface.grid_size(); i++) {
        surface.point(i, coordinates, regressors);
        for (int r = 0; r < p; r++)
            for (int c = 0; c < p; c++) fisher[r * p + c] = regressors[r] * regressors[c];
        pkgen::write_candidate(out, static_cast<long>(i + 1), coordinates, fisher.data(), p);
    }
    std::fclose(out);
}

void prepare(problem &problem, const std::string &file, bool surface, int size) {
    problem.path = bench_directory + "/" + file;
    if (surface) {
        problem.name = "surface";
        problem.p = 10;
        problem.ncand = size * size * size;
    } else {
        problem.name = "rank";
        problem.p = 12;
        problem.ncand = size;
    }
    struct stat info;
    if (stat(problem.path.c_str(), &info) != 0) {
        std::fprintf(stderr, "writing %s\n", problem.path.c_str());
        if (surface) {
            write_surface(problem.path, size);
        } else {
            std::FILE *out = std::fopen(problem.path.c_str(), "w");
            pkgen::write_rank_problem(out, problem.ncand, problem.p, 12);
            std::fclose(out);
        }
        stat(problem.path.c_str(), &info);
    }
    problem.bytes = static_cast<long long>(info.st_size);
    // Spread candidates with equal weights: non-singular starts (3p on the
    // surface, 20 on the rank problem, where 12 or 24 leads to a failed
    // frequency optimisation).
    const char *start_size = std::getenv("FEDOROV_BENCH_START");
    const int k = start_size != nullptr ? std::atoi(start_size) : surface ? 3 * problem.p : 20;
    problem.start = {k};
    for (int i = 0; i < k; ++i) problem.start.push_back(1 + static_cast<int>((problem.ncand - 1LL) * i / (k - 1)));
}

std::string results_path(const char *what, const problem &problem) {
    return bench_directory + "/results_" + problem.name + "_" + what + ".txt";
}

// The candidates as readfich_R hands them out.
struct sequential_candidates {
    PROTOC *records = nullptr;
    int count = 0;
    sequential_candidates(const problem &problem) : count(problem.ncand) {
        records = readfich_R(problem.path.c_str(), results_path("read", problem).c_str(), problem.ncand, problem.p,
                             problem.N);
    }
    ~sequential_candidates() {
        if (records == nullptr) return;
        for (int c = 0; c < count; ++c) PROTOC_destroy(&records[c]);
        std::free(records);
    }
};

// The candidates in one arena, with PROTOC views of it.
struct arena_candidates {
    fedorov::CandidateNumbers numbers;
    std::vector<PROTOC> records;
    bool ok = false;
    arena_candidates(const problem &problem, int threads) {
        const int fd = open(problem.path.c_str(), O_RDONLY);
        ok = fd >= 0 && fedorov::read_candidates_parallel(fd, problem.bytes, problem.ncand, problem.p,
                                                          fedorov::EntryScale::for_samples(problem.N), threads,
                                                          numbers) == fedorov::ParallelRead::done;
        if (fd >= 0) close(fd);
        if (!ok) return;
        records.resize(numbers.count);
        const std::size_t entries = static_cast<std::size_t>(fedorov::packed_size(problem.p));
        for (std::size_t c = 0; c < numbers.count; ++c)
            records[c] = PROTOC{numbers.ntps.data()[c], numbers.times.data() + numbers.time_offset.data()[c],
                                problem.p, numbers.fisher.data() + c * entries};
    }
};

void reading_counters(benchmark::State &state, const problem &problem, double peak) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * problem.bytes);
    state.counters["file_MB"] = static_cast<double>(problem.bytes) / 1e6;
    state.counters["peak_MB"] = peak;
    state.counters["candidate_MB"] =
        problem.ncand * (8.0 * fedorov::packed_size(problem.p) + 8.0 * 3 + sizeof(PROTOC)) / 1e6;
}

void BM_read_sequential(benchmark::State &state) {
    const problem &problem = problems[state.range(0)];
    state.SetLabel(problem.name);
    const double resident = reset_peak_memory();
    for (auto _ : state) {
        sequential_candidates cands(problem);
        if (cands.records == nullptr) state.SkipWithError("readfich_R failed");
    }
    reading_counters(state, problem, peak_memory_megabytes(resident));
}

void BM_read_parallel(benchmark::State &state) {
    const problem &problem = problems[state.range(0)];
    const int threads = static_cast<int>(state.range(1));
    state.SetLabel(problem.name);
    const double resident = reset_peak_memory();
    for (auto _ : state) {
        arena_candidates cands(problem, threads);
        if (!cands.ok) state.SkipWithError("the parallel reader declined");
    }
    reading_counters(state, problem, peak_memory_megabytes(resident));
}

// The scans run against the inverse of the starting design.
struct scan_setup {
    POPROT *pop;
    scan_setup(const PROTOC *records, const problem &problem) {
        std::vector<double> freq(problem.start[0], 1.0 / problem.start[0]);
        pop = initprot(records, problem.start.data(), freq.data());
        lik(pop);
    }
    ~scan_setup() {
        for (int i = 0; i < pop->np; ++i) PROTOC_destroy(&pop->pind[i]);
        POPROT_destroy(pop);
        std::free(pop);
    }
};

std::unique_ptr<sequential_candidates> loaded_sequential[2];
std::unique_ptr<arena_candidates> loaded_arena[2];

// The adding step's selection as it was: a search of the design for every
// candidate, then one variance function at a time.
int legacy_choice(const PROTOC *cands, const POPROT *pop, int ncand) {
    double best = pop->npar;
    int chosen = -1;
    for (int k = 0; k < ncand; k++) {
        bool present = false;
        for (int i = 0; i < pop->np; i++)
            if (pop->num[i] == k) present = true;
        if (present) continue;
        const double d = matrace(k, cands, pop);
        if (d >= best) {
            best = d;
            chosen = k;
        }
    }
    return chosen;
}

int ScanChoice(const PROTOC *cands, const POPROT *pop, int ncand, int threads) {
    std::vector<unsigned char> in_design(static_cast<std::size_t>(ncand), 0);
    for (int i = 0; i < pop->np; i++) in_design[pop->num[i]] = 1;
    return fedorov::best_candidate(cands, ncand, cands[0].npar, pop->finv, in_design.data(), pop->npar, threads)
        .candidate;
}

void scan_counters(benchmark::State &state, const problem &problem) {
    state.counters["ns_per_candidate"] =
        benchmark::Counter(static_cast<double>(problem.ncand) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_scan_legacy(benchmark::State &state) {
    const problem &problem = problems[state.range(0)];
    state.SetLabel(problem.name);
    if (!loaded_sequential[state.range(0)])
        loaded_sequential[state.range(0)] = std::make_unique<sequential_candidates>(problem);
    const PROTOC *cands = loaded_sequential[state.range(0)]->records;
    scan_setup setup(cands, problem);
    int chosen = 0;
    for (auto _ : state) benchmark::DoNotOptimize(chosen = legacy_choice(cands, setup.pop, problem.ncand));
    if (chosen != ScanChoice(cands, setup.pop, problem.ncand, 1)) state.SkipWithError("the scans disagree");
    scan_counters(state, problem);
}

void BM_scan_parallel(benchmark::State &state) {
    const problem &problem = problems[state.range(0)];
    const int threads = static_cast<int>(state.range(1));
    state.SetLabel(problem.name);
    if (!loaded_arena[state.range(0)])
        loaded_arena[state.range(0)] = std::make_unique<arena_candidates>(problem, 8);
    const PROTOC *cands = loaded_arena[state.range(0)]->records.data();
    scan_setup setup(cands, problem);
    for (auto _ : state) benchmark::DoNotOptimize(ScanChoice(cands, setup.pop, problem.ncand, threads));
    scan_counters(state, problem);
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// File to design through the entry point, all on the calling thread.
void BM_optimise_sequential(benchmark::State &state) {
    const problem &problem = problems[state.range(0)];
    state.SetLabel(problem.name);
    const std::string results = results_path("sequential", problem);
    const double resident = reset_peak_memory();
    for (auto _ : state) {
        fedorov::ThreadCountScope one(1);
        std::string candidate_file = problem.path, results_file = results;
        char *files[2] = {candidate_file.data(), results_file.data()};
        int dims[3] = {problem.ncand, problem.p, problem.N};
        const int t = fedorov::packed_size(problem.p);
        int nprot = 0, errcode = 0;
        std::vector<int> numprot(t), ntpsprot(t), protinit = problem.start;
        std::vector<double> propsubj(t), tpsprot(4 * t), fisherpop(t), freqprot(t, 1.0 / problem.start[0]);
        FedorovInit_R(files, dims, &nprot, numprot.data(), propsubj.data(), ntpsprot.data(), tpsprot.data(),
                      fisherpop.data(), &errcode, protinit.data(), freqprot.data());
        state.counters["status"] = errcode;
    }
    state.counters["peak_MB"] = peak_memory_megabytes(resident);
}

// File to design through the engine: fedorov_candidates_read and
// fedorov_optimise on `threads` threads. Its results file must be the
// sequential run's, byte for byte.
void BM_optimise_parallel(benchmark::State &state) {
    const problem &problem = problems[state.range(0)];
    const int threads = static_cast<int>(state.range(1));
    state.SetLabel(problem.name);
    const std::string results = results_path("parallel", problem);
    const double resident = reset_peak_memory();
    for (auto _ : state) {
        fedorov_candidates *cands = nullptr;
        if (fedorov_candidates_read(problem.path.c_str(), problem.ncand, problem.p, problem.N, threads, &cands) !=
            FEDOROV_OK) {
            state.SkipWithError("fedorov_candidates_read failed");
            break;
        }
        const std::vector<int> start(problem.start.begin() + 1, problem.start.end());
        const std::vector<double> freq(start.size(), 1.0 / static_cast<double>(start.size()));
        fedorov_options options;
        fedorov_options_init(&options);
        options.ninit = static_cast<int>(start.size());
        options.init = start.data();
        options.freq = freq.data();
        options.results_file = results.c_str();
        options.threads = threads;
        fedorov_design *design = nullptr;
        const int status = fedorov_optimise(cands, &options, &design);
        state.counters["status"] = status == FEDOROV_OK && design != nullptr ? design->iterations : status;
        fedorov_design_free(design);
        fedorov_candidates_free(cands);
    }
    state.counters["peak_MB"] = peak_memory_megabytes(resident);
    // The results files name themselves in their first line.
    std::string sequential = file_text(results_path("sequential", problem)), parallel = file_text(results);
    if (!sequential.empty()) {
        sequential.erase(0, sequential.find('\n'));
        parallel.erase(0, parallel.find('\n'));
        if (sequential != parallel) state.SkipWithError("the results file differs from the sequential run's");
    }
}

// Evaluates each record as the engine does without a results file.
class evaluating_observer : public fedorov::ExchangeObserver {
public:
    bool record(POPROT *pop, int) override {
        lik(pop);
        return true;
    }
};

std::vector<int> greedy_starts[2];
std::string full_scan_designs[2];

// The design's candidates and frequencies, exactly.
std::string design_text(const POPROT *pop) {
    std::string text;
    char item[64];
    for (int i = 0; i < pop->np; ++i) {
        std::snprintf(item, sizeof item, "%d:%a ", pop->num[i], pop->freq[i]);
        text += item;
    }
    return text;
}

void BM_exchange(benchmark::State &state) {
    const int which = static_cast<int>(state.range(0));
    const problem &problem = problems[which];
    const int threads = static_cast<int>(state.range(1));
    const bool pruned = state.range(2) != 0;
    state.SetLabel(problem.name + (pruned ? " pruned" : " full"));
    if (!loaded_arena[which]) loaded_arena[which] = std::make_unique<arena_candidates>(problem, 8);
    const PROTOC *cands = loaded_arena[which]->records.data();
    if (greedy_starts[which].empty() && fedorov::greedy_start(cands, problem.ncand, greedy_starts[which]) != 0) {
        state.SkipWithError("no greedy start");
        return;
    }
    const std::vector<int> &start = greedy_starts[which];
    const std::vector<double> freq(start.size(), 1.0 / static_cast<double>(start.size()));
    fedorov::ExchangeRules rules;
    rules.refuse_singular = true;
    rules.refuse_drift = true;
    std::string design;
    long long evaluated = 0, scanned = 0;
    int status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        POPROT *pop = fedorov::design_of(cands, start, freq);
        evaluating_observer observer;
        fedorov::PrunedScan scans;
        fedorov::ThreadCountScope scope(threads);
        state.ResumeTiming();
        status = fedorov::run_exchange(cands, pop, problem.ncand, observer, rules, pruned ? &scans : nullptr);
        state.PauseTiming();
        design = design_text(pop);
        evaluated = scans.evaluated();
        scanned = scans.scanned();
        for (int i = 0; i < pop->np; ++i) PROTOC_destroy(&pop->pind[i]);
        POPROT_destroy(pop);
        std::free(pop);
        state.ResumeTiming();
    }
    state.counters["status"] = status;
    if (pruned) {
        state.counters["evaluated"] = static_cast<double>(evaluated);
        state.counters["fraction"] =
            scanned > 0 ? static_cast<double>(evaluated) / static_cast<double>(scanned) : 0;
    }
    if (!pruned)
        full_scan_designs[which] = design;
    else if (!full_scan_designs[which].empty() && design != full_scan_designs[which])
        state.SkipWithError("the pruned run's design differs from the full scans'");
}

void problems_and_threads(benchmark::internal::Benchmark *b) {
    for (int problem = 0; problem < 2; ++problem)
        for (int threads : {1, 2, 4, 8}) b->Args({problem, threads});
}

BENCHMARK(BM_read_sequential)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_read_parallel)
    ->Apply(problems_and_threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_scan_legacy)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_scan_parallel)->Apply(problems_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_optimise_sequential)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_optimise_parallel)
    ->Apply(problems_and_threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_exchange)
    ->ArgsProduct({{0, 1}, {1, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char *directory = std::getenv("FEDOROV_BENCH_DIR");
    if (directory != nullptr) {
        bench_directory = directory;
        fs::create_directories(bench_directory);
        keep_files = true;
    } else {
        std::string pattern = (fs::temp_directory_path() / "fedorov-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        bench_directory = pattern;
    }
    const bool small = std::getenv("FEDOROV_BENCH_SMALL") != nullptr;
    prepare(problems[0], small ? "surface_21.txt" : "surface_101.txt", true, small ? 21 : 101);
    prepare(problems[1], small ? "rank_20000_p12.txt" : "rank_1000000_p12.txt", false, small ? 20000 : 1000000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loaded_sequential[0].reset(), loaded_sequential[1].reset();
    loaded_arena[0].reset(), loaded_arena[1].reset();
    if (!keep_files) fs::remove_all(bench_directory);
    return 0;
}
