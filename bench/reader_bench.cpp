// Speed of readfich_R against a plain fscanf reader of the same file.
//
// Generates a candidate file of about 100 MB (p = 8, 2 to 4 sampling times,
// full symmetric 8 x 8 matrices printed with %.17g) in the system's temporary
// directory, reads it with both readers, and removes it at the end.
// Run (interleaving evens out a shared machine's changing load):
//   build/bench/reader_bench --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// FEDOROV_BENCH_MB sets another file size in MB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

// Order p of every matrix. The generator, both readers and the comparison share it, so each record
// holds 8 * 9 / 2 = 36 packed entries.
constexpr int parameters = 8;
// Passed to both readers as N. Entries are scaled by N / ntps, so a candidate with 3 times has its
// matrix multiplied by 120 / 3 = 40.
constexpr int subjects_scale = 120;

// generate() adds to ncand, bytes and array_bytes from their zero start, so an object is meant to
// be filled once.
struct candidate_file {
    std::string directory;
    std::string candidates;
    std::string results;
    int ncand = 0;
    long long bytes = 0;
    long long array_bytes = 0;  // what the candidate array and its records hold
};

candidate_file bench_file;
double baseline_rss = 0.0;  // peak RSS before any reading

// Linux gives ru_maxrss in KiB, so the quotient is in MiB. It is a high-water mark: releasing
// candidates does not lower it.
double peak_rss_megabytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void generate(candidate_file &file, long long target_bytes) {
    // mkdtemp replaces the X's in place, so it needs a writable string, and the file paths can
    // only be built after it returns.
    std::string pattern = (std::filesystem::temp_directory_path() / "fedorov-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    file.directory = pattern;
    file.candidates = pattern + "/candidates.txt";
    file.results = pattern + "/results.txt";
    std::FILE *out = std::fopen(file.candidates.c_str(), "w");
    if (out == nullptr) {
        std::perror(file.candidates.c_str());
        std::exit(1);
    }
    // The fixed seed makes repeated runs with the same target and standard library read the same
    // numbers.
    std::mt19937_64 generator(2026);
    std::uniform_int_distribution<int> ntps_of(2, 4);
    std::uniform_real_distribution<double> time_of(0.0, 48.0), entry_of(-50.0, 500.0);
    double matrix[parameters][parameters];
    // The size is tested between candidates only, so the file ends on a whole record and passes
    // the target by less than one record.
    while (file.bytes < target_bytes) {
        const int ntps = ntps_of(generator);
        file.bytes += std::fprintf(out, "%d %d\n", file.ncand + 1, ntps);
        for (int t = 0; t < ntps; ++t) file.bytes += std::fprintf(out, "%.17g ", time_of(generator));
        file.bytes += std::fprintf(out, "\n");
        // One draw fills both (i, j) and (j, i), which makes the matrix exactly symmetric. The
        // reference reader can then keep the lower triangle alone.
        for (int i = 0; i < parameters; ++i)
            for (int j = 0; j <= i; ++j) matrix[i][j] = matrix[j][i] = entry_of(generator);
        for (int i = 0; i < parameters; ++i) {
            for (int j = 0; j < parameters; ++j) file.bytes += std::fprintf(out, "%.17g ", matrix[i][j]);
            file.bytes += std::fprintf(out, "\n");
        }
        // With 3 times this adds 24 bytes of times and 8 * 36 = 288 bytes of matrix to the record
        // itself. Allocator overhead is not counted.
        file.array_bytes +=
            static_cast<long long>(sizeof(PROTOC)) + 8LL * ntps + 8LL * parameters * (parameters + 1) / 2;
        ++file.ncand;
    }
    std::fclose(out);
}

void release(PROTOC *cands, int ncand) {
    for (int c = 0; c < ncand; ++c) PROTOC_destroy(&cands[c]);
    std::free(cands);
}

// The reference: "%d" and "%lf" straight from the stream, same records.
PROTOC *fscanf_reader(const char *candfile, int ncand, int p, int N) {
    std::FILE *in = std::fopen(candfile, "rt");
    if (in == nullptr) return nullptr;
    PROTOC *cands = static_cast<PROTOC *>(std::calloc(static_cast<std::size_t>(ncand), sizeof(PROTOC)));
    for (int c = 0; c < ncand; ++c) {
        int label = 0, ntps = 0;
        // The label is parsed only to move past it; records are stored in file order. Malformed or
        // short input aborts, so no timing comes from a partial read.
        if (std::fscanf(in, "%d", &label) != 1 || std::fscanf(in, "%d", &ntps) != 1) std::abort();
        PROTOC_alloc(&cands[c], ntps, p);
        for (int t = 0; t < ntps; ++t)
            if (std::fscanf(in, "%lf", &cands[c].tps[t]) != 1) std::abort();
        // k walks the packed lower triangle row by row: entry (i, j) lands at i(i+1)/2 + j, so (2,
        // 1) goes to 4.
        int k = 0;
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < p; ++j) {
                double v = 0.0;
                // Entries above the diagonal are parsed too, although they are dropped, because
                // the stream must advance past them.
                if (std::fscanf(in, "%lf", &v) != 1) std::abort();
                // Multiply first, then divide. Regrouping as v * (N / ntps) could round
                // differently in the last bit, and BM_agreement compares bits.
                if (j <= i) cands[c].fisher[k++] = static_cast<double>(N) * v / static_cast<double>(ntps);
            }
        }
    }
    std::fclose(in);
    return cands;
}

bool same_candidates(const PROTOC *a, const PROTOC *b, int ncand, int p) {
    const std::size_t entries = static_cast<std::size_t>(p * (p + 1) / 2);
    for (int c = 0; c < ncand; ++c) {
        // Checked first because ntps sets the length of the comparison of times below.
        if (a[c].ntps != b[c].ntps || a[c].npar != b[c].npar) return false;
        // memcmp compares representations, not values: 0.0 and -0.0 count as different.
        if (std::memcmp(a[c].tps, b[c].tps, sizeof(double) * static_cast<std::size_t>(a[c].ntps)) != 0 ||
            std::memcmp(a[c].fisher, b[c].fisher, sizeof(double) * entries) != 0)
            return false;
    }
    return true;
}

// Peak RSS is process-wide: for the reader's own figure, run one benchmark
// alone (--benchmark_filter=readfich_R) and compare rss_peak_MiB with
// rss_baseline_MiB + arrays_MiB.
void set_counters(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bench_file.bytes);
    state.counters["file_MB"] = static_cast<double>(bench_file.bytes) / 1e6;
    state.counters["arrays_MiB"] = static_cast<double>(bench_file.array_bytes) / 1048576.0;
    state.counters["rss_baseline_MiB"] = baseline_rss;
    state.counters["rss_peak_MiB"] = peak_rss_megabytes();
}

void BM_readfich_R(benchmark::State &state) {
    for (auto _ : state) {
        PROTOC *cands = readfich_R(bench_file.candidates.c_str(), bench_file.results.c_str(), bench_file.ncand,
                                   parameters, subjects_scale);
        if (cands == nullptr) {
            state.SkipWithError("readfich_R failed");
            return;
        }
        benchmark::DoNotOptimize(cands);
        // Freeing is kept off the clock; the reader's own allocations stay on it.
        state.PauseTiming();
        release(cands, bench_file.ncand);
        state.ResumeTiming();
    }
    set_counters(state);
}

void BM_fscanf(benchmark::State &state) {
    for (auto _ : state) {
        PROTOC *cands = fscanf_reader(bench_file.candidates.c_str(), bench_file.ncand, parameters, subjects_scale);
        benchmark::DoNotOptimize(cands);
        state.PauseTiming();
        release(cands, bench_file.ncand);
        state.ResumeTiming();
    }
    set_counters(state);
}

// The readers must agree bit for bit, or the comparison means nothing.
void BM_agreement(benchmark::State &state) {
    for (auto _ : state) {
        PROTOC *fast = readfich_R(bench_file.candidates.c_str(), bench_file.results.c_str(), bench_file.ncand,
                                  parameters, subjects_scale);
        PROTOC *plain = fscanf_reader(bench_file.candidates.c_str(), bench_file.ncand, parameters, subjects_scale);
        const bool agree = fast != nullptr && same_candidates(fast, plain, bench_file.ncand, parameters);
        // Both arrays are released before the verdict, so the early return on disagreement leaks
        // nothing.
        if (fast != nullptr) release(fast, bench_file.ncand);
        release(plain, bench_file.ncand);
        if (!agree) {
            state.SkipWithError("readfich_R and fscanf disagree");
            return;
        }
    }
}

BENCHMARK(BM_readfich_R)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fscanf)->Unit(benchmark::kMillisecond)->UseRealTime();
// A pass or fail check rather than a timing, so one iteration is enough.
BENCHMARK(BM_agreement)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    // Initialize removes the flags it recognises from argv. Whatever is left is rejected before
    // the large file is written.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char *megabytes = std::getenv("FEDOROV_BENCH_MB");
    // Decimal megabytes: FEDOROV_BENCH_MB=250 gives a target of 250,000,000 bytes.
    const long long target = (megabytes != nullptr ? std::atoll(megabytes) : 100) * 1000000LL;
    generate(bench_file, target);
    // Must stay after generate() and before the benchmarks: the peak never falls, so a later
    // sample would include the readers' memory.
    baseline_rss = peak_rss_megabytes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(bench_file.candidates.c_str());
    std::remove(bench_file.results.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(bench_file.directory.c_str());
    return 0;
}
