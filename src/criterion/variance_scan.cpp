#include "criterion/variance_scan.h"

#include <cstddef>

#include "base/interruption.h"
#include "criterion/variance_function.h"
#include "parallel/threads.h"
#include "base/packed.h"

namespace fedorov {
namespace {

// Candidates summed side by side: independent chains hide the latency of an
// addition.
constexpr int lanes = 4;

inline void prefetch(const double *address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Which candidates a pass reads: a range, or a list of indices.
struct Consecutive {
    static constexpr int ahead = 1;  // groups prefetched ahead
    int first;
    int operator()(int i) const { return first + i; }
};
struct Listed {
    static constexpr int ahead = 2;
    const int *index;
    int operator()(int i) const { return index[i]; }
};

// d of candidates at(0) .. at(count-1) into out[0 .. count-1], four at a time
// in four named sums (kept in registers), over the packed positions in
// storage order. factor[e] is 2 off the diagonal and 1 on it: (1 F) w is F w
// exactly, so each sum performs variance_function's operations in its order.
template <class Candidates>
void scan_candidates(const PROTOC *cands, Candidates at, int count, int p, const double *finv,
                     const double *factor, double *out) {
    const int entries = packed_size(p);
    int i = 0;
    if (factor != nullptr && Candidates::ahead > 1)
        for (int l = lanes; l < Candidates::ahead * lanes && l < count; ++l)
            for (int e = 0; e < entries; e += 8) prefetch(cands[at(l)].fisher + e);
    for (; factor != nullptr && i + lanes <= count; i += lanes) {
        const double *f0 = cands[at(i)].fisher, *f1 = cands[at(i + 1)].fisher, *f2 = cands[at(i + 2)].fisher,
                     *f3 = cands[at(i + 3)].fisher;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        // Four interleaved streams defeat the hardware's prefetching beyond
        // p = 10: the next four matrices are asked for meanwhile; scattered
        // ones (a list), which it cannot foresee at all, a group earlier.
        const int from = i + Candidates::ahead * lanes;
        for (int l = from < count ? from : count, last = from + lanes < count ? from + lanes : count; l < last;
             ++l)
            for (int e = 0; e < entries; e += 8) prefetch(cands[at(l)].fisher + e);
        for (int e = 0; e < entries; e++) {
            const double w = finv[e], c = factor[e];
            s0 += (c * f0[e]) * w;
            s1 += (c * f1[e]) * w;
            s2 += (c * f2[e]) * w;
            s3 += (c * f3[e]) * w;
        }
        out[i] = s0;
        out[i + 1] = s1;
        out[i + 2] = s2;
        out[i + 3] = s3;
    }
    for (; i < count; ++i) out[i] = variance_function(cands[at(i)].fisher, finv, p);
}

void scan_range(const PROTOC *cands, int begin, int end, int p, const double *finv, const double *factor,
                double *out) {
    scan_candidates(cands, Consecutive{begin}, end - begin, p, finv, factor, out);
}

// Four chains side by side pay up to p = 12; beyond, measured on this
// machine, they are slower than one chain at a time (the four streams of
// longer matrices miss the cache in spite of the prefetching), so larger
// problems take one candidate at a time.
constexpr int largest_interleaved = 12;

struct PackedFactors {
    double factor[largest_interleaved * (largest_interleaved + 1) / 2];
    const double *get;  // nullptr: one candidate at a time
    explicit PackedFactors(int p) : get(p >= 1 && p <= largest_interleaved ? factor : nullptr) {
        if (get == nullptr) return;
        int e = 0;
        for (int i = 0; i < p; i++) {
            for (int j = 0; j < i; j++) factor[e++] = 2.0;
            factor[e++] = 1.0;
        }
    }
};

int scan_parts(int threads, int ncand, int p) {
    const double work = static_cast<double>(ncand) * static_cast<double>(packed_size(p > 0 ? p : 0));
    return useful_parts(resolve_thread_count(threads), work, current_thread_grain());
}

}  // namespace

void variance_of_listed(const PROTOC *cands, const int *index, int count, int p, const double *finv,
                        double *variance) {
    if (count <= 0) return;
    if (p < 1) {
        for (int i = 0; i < count; ++i) variance[i] = 0.0;
        return;
    }
    const PackedFactors factors(p);
    scan_candidates(cands, Listed{index}, count, p, finv, factors.get, variance);
}

void variance_of_range(const PROTOC *cands, int begin, int end, int p, const double *finv, double *variance) {
    if (end <= begin) return;
    if (p < 1) {
        for (int k = begin; k < end; ++k) variance[k - begin] = 0.0;
        return;
    }
    const PackedFactors factors(p);
    scan_range(cands, begin, end, p, finv, factors.get, variance);
}

void variance_scan(const PROTOC *cands, int ncand, int p, const double *finv, int threads, double *variance) {
    if (ncand <= 0) return;
    if (p < 1) {
        for (int k = 0; k < ncand; ++k) variance[k] = 0.0;
        return;
    }
    const int parts = scan_parts(threads, ncand, p);
    const std::size_t n = static_cast<std::size_t>(ncand);
    const PackedFactors factors(p);
    const double *factor = factors.get;
    run_parts(parts, [&](int part) {
        const int begin = static_cast<int>(part_begin(n, parts, part));
        const int end = static_cast<int>(part_begin(n, parts, part + 1));
        scan_range(cands, begin, end, p, finv, factor, variance + begin);
    });
    // A scan reads every matrix once: at most a second or so, bound by the
    // memory they fill.
    interrupt_point(static_cast<double>(ncand) * packed_size(p));
}

void scenario_variance_scan(const PROTOC *const *sets, const double *const *finv, const double *weights,
                            int scenarios, int ncand, int p, int threads, double *variance) {
    if (ncand <= 0) return;
    if (p < 1 || scenarios < 1) {
        for (int k = 0; k < ncand; ++k) variance[k] = 0.0;
        return;
    }
    const double work = static_cast<double>(ncand) * scenarios * packed_size(p);
    const int parts = useful_parts(resolve_thread_count(threads), work, current_thread_grain());
    const std::size_t n = static_cast<std::size_t>(ncand);
    const PackedFactors factors(p);
    const double *factor = factors.get;
    run_parts(parts, [&](int part) {
        const int begin = static_cast<int>(part_begin(n, parts, part));
        const int end = static_cast<int>(part_begin(n, parts, part + 1));
        // A block of candidates at a time: its sums stay in the cache while
        // the scenarios' matrices stream past, each scenario's in runs long
        // enough (2048 x p(p+1)/2 doubles) for the hardware's prefetching.
        constexpr int block = 2048;
        double d[block];
        for (int first = begin; first < end; first += block) {
            const int last = first + block < end ? first + block : end;
            double *out = variance + first;
            for (int s = 0; s < scenarios; s++) {
                scan_range(sets[s], first, last, p, finv[s], factor, d);
                const double w = weights[s];
                if (s == 0)
                    for (int k = 0; k < last - first; ++k) out[k] = w * d[k];
                else
                    for (int k = 0; k < last - first; ++k) out[k] += w * d[k];
            }
        }
    });
}

ScanChoice best_candidate(const PROTOC *cands, int ncand, int p, const double *finv,
                          const unsigned char *in_design, double floor, int threads, Ties rule) {
    const bool to_highest = rule == Ties::to_highest_index;
    if (ncand <= 0) return {-1, floor};
    const int parts = scan_parts(threads, ncand, p);
    const std::size_t n = static_cast<std::size_t>(ncand);
    ScanChoice found[max_threads];
    const PackedFactors factors(p);
    const double *factor = factors.get;
    run_parts(parts, [&](int part) {
        const int begin = static_cast<int>(part_begin(n, parts, part));
        const int end = static_cast<int>(part_begin(n, parts, part + 1));
        // A block at a time keeps the values in the cache for the comparison.
        constexpr int block = 256;
        double d[block];
        ScanChoice best{-1, floor};
        for (int first = begin; first < end; first += block) {
            const int last = first + block < end ? first + block : end;
            if (p >= 1)
                scan_range(cands, first, last, p, finv, factor, d);
            else
                for (int k = first; k < last; ++k) d[k - first] = 0.0;
            for (int k = first; k < last; ++k) {
                if (in_design != nullptr && in_design[k] != 0) continue;
                const double value = d[k - first];
                if (to_highest ? value >= best.value : value > best.value) best = {k, value};
            }
        }
        found[part] = best;
    });
    interrupt_point(static_cast<double>(ncand) * packed_size(p > 0 ? p : 0));
    // Parts in index order with the same rule: the last (or first) part
    // holding the maximum wins, and within it its highest (lowest) index, as
    // in one pass.
    ScanChoice best{-1, floor};
    for (int part = 0; part < parts; ++part) {
        const ScanChoice &candidate = found[part];
        if (candidate.candidate < 0) continue;
        if (to_highest ? candidate.value >= best.value : candidate.value > best.value) best = candidate;
    }
    return best;
}

}  // namespace fedorov
