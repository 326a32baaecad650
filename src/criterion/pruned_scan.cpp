#include "criterion/pruned_scan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "parallel/threads.h"
#include "base/interruption.h"
#include "base/allocation.h"
#include "base/packed.h"

namespace fedorov {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Candidates evaluated together: their values stay in the cache for the
// comparison, and the list is short enough for the stack.
constexpr int block = 256;

// Relative slack that covers the rounding of a handful of operations on
// bounds (each at most 2^-53).
constexpr double slack = 1.0 + 0x1p-40;

// Covers every absolute error of underflow: at most 2^-1075 per product of a
// sum of n < 2^70 terms, twice.
constexpr double underflow_slack = 0x1p-1000;

// Below this margin no sum of the bound's candidate overflows: the margin is
// at least ||F_k||_w ||A_t||_w 2^-49 (gamma >= 8 * 2^-52), so every term and
// partial sum stays below 2^950.
constexpr double largest_margin = 0x1p900;

// gamma_n (Higham 3.1) for n terms, generously: 2 n u plus a little.
double gamma_of(int entries) { return (static_cast<double>(entries) + 8.0) * 0x1p-52; }

// The weighted sum of squares sum_e c_e x[e]^2 as variance_function weighs
// the positions.
double weighted_squares(const double *x, int p, int exponent) {
    double sum = 0.0;
    int e = 0;
    for (int i = 0; i < p; i++) {
        for (int j = 0; j < i; j++, e++) {
            const double y = exponent == 0 ? x[e] : std::ldexp(x[e], -exponent);
            sum += (2.0 * y) * y;
        }
        const double y = exponent == 0 ? x[e] : std::ldexp(x[e], -exponent);
        sum += y * y;
        e++;
    }
    return sum;
}

// An upper bound on ||X||_w of the packed x: NaN when an entry is NaN, inf
// when an entry is infinite or the bound overflows. The sum of n non-negative
// terms is within gamma_n of its value, the square root within 2^-53; the
// factor 1 + 8 (n + 8) 2^-53 covers both. Out of the range where squares
// neither underflow nor overflow, the entries are scaled by a power of two
// (exact) first.
double weighted_norm_bound(const double *x, int p) {
    const int entries = packed_size(p);
    const double inflate = 1.0 + (static_cast<double>(entries) + 8.0) * 0x1p-50;
    const double sum = weighted_squares(x, p, 0);
    if (sum >= 0x1p-900 && sum <= 0x1p900) return std::sqrt(sum) * inflate;
    if (std::isnan(sum)) return sum;
    double largest = 0.0;
    for (int e = 0; e < entries; e++) largest = std::max(largest, std::fabs(x[e]));
    if (largest == 0.0 || std::isinf(largest)) return largest;
    // The largest scaled entry lies in [1, 2): squares of the others that
    // underflow lose at most 2^-1073 each against a sum of at least 1.
    const int exponent = std::ilogb(largest);
    const double scaled = std::sqrt(weighted_squares(x, p, exponent)) * inflate;
    // Scaling back is exact unless the result is subnormal; one step up
    // covers that rounding.
    return std::nextafter(std::ldexp(scaled, exponent), infinity);
}

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <typename T>
T *allocate(std::size_t count) {
    T *pruning_state = zero_alloc<T>(count);
    FEDOROV_CHECK(pruning_state!=NULL);
    return pruning_state;
}

}  // namespace

PrunedScan::~PrunedScan() { release(); }

void PrunedScan::release() {
    std::free(value_);
    std::free(norm_);
    std::free(reference_);
    std::free(snapshot_);
    std::free(snapshot_norm_);
    std::free(snapshot_call_);
    std::free(width_);
    std::free(listed_);
    std::free(difference_);
    value_ = norm_ = nullptr;
    reference_ = nullptr;
    snapshot_ = snapshot_norm_ = width_ = difference_ = nullptr;
    snapshot_call_ = nullptr;
    listed_ = nullptr;
    cands_ = nullptr;
    ncand_ = 0;
    p_ = 0;
    slots_ = 0;
    call_ = 0;
}

void PrunedScan::start(const PROTOC *cands, int ncand, int p) {
    release();
    const std::size_t entries = static_cast<std::size_t>(packed_size(p));
    const std::size_t n = static_cast<std::size_t>(ncand);
    // The inverses kept: as many calls as a run makes (at most 128 matter in
    // practice), within 1/32 of the candidates' matrices or 1 MiB. Fewer
    // than two leave nothing to compare with: every scan is then full.
    const double budget = std::max(1048576.0, static_cast<double>(n) * static_cast<double>(entries) * 8.0 / 32.0);
    const double fitting = budget / (static_cast<double>(entries) * 8.0);
    const int slots = fitting >= 128.0 ? 128 : static_cast<int>(fitting);
    cands_ = cands;
    ncand_ = ncand;
    p_ = p;
    if (slots < 2) return;
    value_ = allocate<double>(n);
    norm_ = allocate<double>(n);
    reference_ = allocate<int>(n);
    snapshot_ = allocate<double>(static_cast<std::size_t>(slots) * entries);
    snapshot_norm_ = allocate<double>(static_cast<std::size_t>(slots));
    snapshot_call_ = allocate<int>(static_cast<std::size_t>(slots));
    width_ = allocate<double>(static_cast<std::size_t>(max_calls) + 1);
    listed_ = allocate<int>(n);
    difference_ = allocate<double>(entries);
    std::fill(snapshot_call_, snapshot_call_ + slots, -1);
    slots_ = slots;
}

// A value that is not finite gives no bound: the candidate is evaluated
// again at the next call.
void PrunedScan::store(int k, double value) {
    value_[k] = value;
    reference_[k] = std::isfinite(value) ? call_ : -1;
}

void PrunedScan::keep_snapshot(const double *finv) {
    const int entries = packed_size(p_);
    const int slot = call_ % slots_;
    double *kept = snapshot_ + static_cast<std::size_t>(slot) * static_cast<std::size_t>(entries);
    std::copy(finv, finv + entries, kept);
    snapshot_norm_[slot] = weighted_norm_bound(kept, p_);
    snapshot_call_[slot] = call_;
}

ScanChoice PrunedScan::full_scan(const PROTOC *cands, const double *finv, const unsigned char *in_design,
                                 double floor, int threads) {
    const int p = p_;
    const std::size_t n = static_cast<std::size_t>(ncand_);
    const int parts =
        useful_parts(resolve_thread_count(threads), static_cast<double>(n) * static_cast<double>(packed_size(p)),
                     current_thread_grain());
    ScanChoice found[max_threads];
    run_parts(parts, [&](int part) {
        const int begin = static_cast<int>(part_begin(n, parts, part));
        const int end = static_cast<int>(part_begin(n, parts, part + 1));
        ScanChoice best{-1, floor};
        for (int first = begin; first < end; first += block) {
            const int last = std::min(first + block, end);
            variance_of_range(cands, first, last, p, finv, value_ + first);
            // The matrices are still in the cache.
            for (int k = first; k < last; ++k) {
                norm_[k] = weighted_norm_bound(cands[k].fisher, p);
                store(k, value_[k]);
            }
            for (int k = first; k < last; ++k) {
                if (in_design != nullptr && in_design[k] != 0) continue;
                if (value_[k] >= best.value) best = {k, value_[k]};
            }
        }
        found[part] = best;
    });
    interrupt_point(static_cast<double>(n) * packed_size(p));
    evaluated_ += static_cast<long long>(n);
    ScanChoice best{-1, floor};
    for (int part = 0; part < parts; ++part)
        if (found[part].candidate >= 0 && found[part].value >= best.value) best = found[part];
    return best;
}

ScanChoice PrunedScan::best_candidate(const PROTOC *cands, int ncand, int p, const double *finv,
                                      const unsigned char *in_design, double floor, int threads) {
    calls_++;
    const ScanChoice choice = choose(cands, ncand, p, finv, in_design, floor, threads);
    if (audit_) {
        const ScanChoice full = fedorov::best_candidate(cands, ncand, p, finv, in_design, floor, threads);
        if (full.candidate != choice.candidate || bits_of(full.value) != bits_of(choice.value)) disagreements_++;
    }
    return choice;
}

ScanChoice PrunedScan::choose(const PROTOC *cands, int ncand, int p, const double *finv,
                              const unsigned char *in_design, double floor, int threads) {
    if (ncand <= 0) return {-1, floor};
    if (p < 1) return fedorov::best_candidate(cands, ncand, p, finv, in_design, floor, threads);
    scanned_ += ncand;
    if (cands != cands_ || ncand != ncand_ || p != p_ || call_ == max_calls) start(cands, ncand, p);
    if (slots_ < 2) {
        evaluated_ += ncand;
        return fedorov::best_candidate(cands, ncand, p, finv, in_design, floor, threads);
    }
    keep_snapshot(finv);
    if (call_ == 0) {
        const ScanChoice choice = full_scan(cands, finv, in_design, floor, threads);
        call_++;
        return choice;
    }

    // The width of each kept inverse A_s against this call's A_t: a bound on
    // ||A_t - A_s||_w + gamma (||A_t||_w + ||A_s||_w), from which a
    // candidate's computed d moves by at most ||F_k||_w times the width.
    // Indexed by the call plus one: calls no longer kept, and "none", are NaN.
    const int entries = packed_size(p);
    const int current = call_ % slots_;
    const double gamma = gamma_of(entries);
    std::fill(width_, width_ + call_ + 1, std::numeric_limits<double>::quiet_NaN());
    for (int slot = 0; slot < slots_; ++slot) {
        const int kept_call = snapshot_call_[slot];
        if (kept_call < 0 || kept_call == call_) continue;
        const double *kept = snapshot_ + static_cast<std::size_t>(slot) * static_cast<std::size_t>(entries);
        for (int e = 0; e < entries; ++e) difference_[e] = finv[e] - kept[e];
        const double apart = weighted_norm_bound(difference_, p);
        width_[kept_call + 1] = (apart + gamma * (snapshot_norm_[current] + snapshot_norm_[slot])) * slack;
    }

    // Candidate k's computed d at this call lies within value_[k] -/+ its
    // margin; a margin that is NaN (no value, its inverse no longer kept,
    // anything not finite) or too large for a sum without overflow gives no
    // bound.
    const double *const width = width_;
    const auto margin_of = [&](int k) { return norm_[k] * width[reference_[k] + 1] * slack + underflow_slack; };

    // Parts of whole blocks, so that which blocks are read whole (below) does
    // not depend on the thread count.
    const std::size_t n = static_cast<std::size_t>(ncand);
    const std::size_t blocks = (n + block - 1) / block;
    const int parts = useful_parts(
        std::min(resolve_thread_count(threads), static_cast<int>(std::min<std::size_t>(blocks, max_threads))),
        static_cast<double>(n) * static_cast<double>(entries), current_thread_grain());
    const auto part_start = [&](int part) {
        return static_cast<int>(std::min(n, part_begin(blocks, parts, part) * block));
    };
    // First the candidates that may reach the threshold: the floor, or the
    // largest lower bound of a candidate that may be chosen, which is at most
    // the value the scan chooses. Each part lists those that reach its own
    // running threshold, which is at most the final one.
    double part_threshold[max_threads];
    int part_listed[max_threads];
    run_parts(parts, [&](int part) {
        const int begin = part_start(part), end = part_start(part + 1);
        int *list = listed_ + begin;
        int count = 0;
        double threshold = floor;
        for (int k = begin; k < end; ++k) {
            if (in_design != nullptr && in_design[k] != 0) continue;
            const double margin = margin_of(k);
            if (margin < largest_margin) {
                const double lower = value_[k] - margin;
                if (lower > threshold) threshold = lower;
                if (value_[k] + margin < threshold) continue;
            }
            list[count++] = k;
        }
        part_threshold[part] = threshold;
        part_listed[part] = count;
    });
    double threshold = floor;
    for (int part = 0; part < parts; ++part) threshold = std::max(threshold, part_threshold[part]);

    // Every listed candidate that may reach the final threshold is evaluated
    // and compared in index order with the forward step's rule; the others
    // are below the chosen value, so the choice is the full scan's. A block
    // where most are to be evaluated is read whole, as the full scan reads
    // it (scattered reads are slower).
    ScanChoice found[max_threads];
    long long part_evaluated[max_threads];
    run_parts(parts, [&](int part) {
        const int begin = part_start(part), end = part_start(part + 1);
        const int *list = listed_ + begin;
        const int count = part_listed[part];
        int index[block];
        double d[block];
        long long evaluated = 0;
        ScanChoice best{-1, floor};
        int next = 0;  // in list
        for (int first = begin; first < end && next < count; first += block) {
            const int last = std::min(first + block, end);
            int chosen = 0;
            for (; next < count && list[next] < last; ++next) {
                const int k = list[next];
                const double margin = margin_of(k);
                if (margin < largest_margin && value_[k] + margin < threshold) continue;
                index[chosen++] = k;
            }
            if (chosen == 0) continue;
            if (4 * chosen > last - first) {
                variance_of_range(cands, first, last, p, finv, d);
                for (int k = first; k < last; ++k) {
                    store(k, d[k - first]);
                    if (in_design != nullptr && in_design[k] != 0) continue;
                    if (d[k - first] >= best.value) best = {k, d[k - first]};
                }
                evaluated += last - first;
                continue;
            }
            variance_of_listed(cands, index, chosen, p, finv, d);
            for (int i = 0; i < chosen; ++i) {
                const int k = index[i];
                store(k, d[i]);
                if (d[i] >= best.value) best = {k, d[i]};
            }
            evaluated += chosen;
        }
        found[part] = best;
        part_evaluated[part] = evaluated;
    });
    ScanChoice best{-1, floor};
    for (int part = 0; part < parts; ++part) {
        evaluated_ += part_evaluated[part];
        if (found[part].candidate >= 0 && found[part].value >= best.value) best = found[part];
    }
    call_++;
    return best;
}

}  // namespace fedorov
