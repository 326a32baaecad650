// A whole optimisation on a small problem. Input: bytes that choose p (1 to
// 4), ncand (0: every whole candidate), N, the start (greedy, or k candidate
// numbers with equal or given frequencies), the refinement and the threads,
// then a candidate file, read with fedorov_candidates_read. Whatever the
// input: no crash, a status of the documented set, and a design of distinct
// candidates of the set with finite, non-negative frequencies, summing to 1
// on a success. The per-input time limit is libFuzzer's -timeout
// (scripts/fuzz sets it).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"

namespace {

bool documented(int status) {
    switch (status) {
    case FEDOROV_TOO_MANY:
    case FEDOROV_NO_ADDITION:
    case FEDOROV_NO_CONVERGENCE:
    case FEDOROV_INTERRUPTED:
    case FEDOROV_LIMIT_REACHED:
    case FEDOROV_BAD_ARGUMENT:
    case FEDOROV_OUT_OF_MEMORY:
    case FEDOROV_FILE_ERROR:
        return true;
    default:
        return status >= 0;
    }
}

// Shows the design that broke a rule, then stops the run as a finding.
[[noreturn]] void finding(const char *rule, const fedorov_design &d) {
    std::fprintf(stderr, "optimise_fuzz: %s; status %d, %d protocols:", rule, d.status, d.nprot);
    for (int i = 0; i < d.nprot; ++i) std::fprintf(stderr, " %d (%.17g)", d.candidates[i], d.frequencies[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

void check_design(const fedorov_design &d, const fedorov_candidates *set) {
    const int ncand = fedorov_candidates_count(set);
    if (!documented(d.status) || d.nprot < 0) finding("an undocumented status", d);
    if (d.status < 0 && d.status != FEDOROV_LIMIT_REACHED) return;
    const int p = fedorov_candidates_npar(set);
    if (d.nprot > p * (p + 1) / 2 + 1) finding("more protocols than p(p+1)/2 + 1", d);
    double total = 0.0;
    std::vector<bool> seen(static_cast<std::size_t>(ncand) + 1, false);
    for (int i = 0; i < d.nprot; ++i) {
        const int c = d.candidates[i];
        if (c < 1 || c > ncand || seen[c]) finding("a candidate out of range or twice", d);
        seen[c] = true;
        if (!(d.frequencies[i] >= 0.0 && std::isfinite(d.frequencies[i])))
            finding("a negative or infinite frequency", d);
        total += d.frequencies[i];
    }
    // A success is a distribution: a run whose frequencies drifted from a sum
    // of 1 ends with -100 instead.
    if (d.status >= 0 && d.nprot > 0 && !(std::fabs(total - 1.0) <= 1e-6))
        finding("a success whose frequencies do not sum to 1", d);
    if (d.nprot > 0 && !(total > 0.0 && std::isfinite(total))) finding("frequencies without a finite sum", d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fedorov_fuzz::silence_library();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 6) return 0;
    const int p = 1 + data[0] % 4;
    const int ncand = data[1] % 17;
    const int N = 1 + data[2];
    const int flags = data[3];
    const int k = data[4] % 11;
    std::size_t at = 5;
    std::vector<int> init;
    std::vector<double> freq;
    for (int i = 0; i < k && at < size; ++i) init.push_back(1 + data[at++] % 32);
    if ((flags & 1) != 0)
        for (std::size_t i = 0; i < init.size() && at < size; ++i) freq.push_back(data[at++] / 255.0);
    if (at > size) return 0;
    const fedorov_fuzz::MemoryFile file(data + at, size - at);

    fedorov_candidates *set = nullptr;
    if (fedorov_candidates_read(file.path(), ncand, p, N, 1, &set) != FEDOROV_OK) {
        fedorov_candidates_free(set);
        return 0;
    }
    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = static_cast<int>(init.size());
    options.init = init.empty() ? nullptr : init.data();
    options.freq = freq.size() == init.size() && !freq.empty() ? freq.data() : nullptr;
    options.threads = (flags & 2) != 0 ? 2 : 1;
    options.refine = (flags & 4) != 0 ? 1 : 0;
    options.max_refine_steps = 50;
    options.time_limit = 1.0;
    fedorov_design *design = nullptr;
    const int status = fedorov_optimise(set, &options, &design);
    if (!documented(status)) std::abort();
    if (design != nullptr) {
        if (design->status != status) std::abort();
        check_design(*design, set);
    } else if (status != FEDOROV_BAD_ARGUMENT && status != FEDOROV_OUT_OF_MEMORY && status != FEDOROV_FILE_ERROR) {
        std::abort();
    }
    fedorov_design_free(design);
    fedorov_candidates_free(set);
    return 0;
}
