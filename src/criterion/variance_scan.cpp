#include "criterion/variance_scan.h"

#include <cstddef>

#include "criterion/variance_function.h"
#include "parallel/threads.h"
#include "records/packed.h"

namespace fedorov {
namespace {

// Candidates summed side by side: enough independent chains to hide the
// latency of an addition.
constexpr int lanes = 4;

// d of candidates [begin, end) into out[0 .. end-begin), lanes at a time.
// Lane l performs exactly variance_function's operations in its order.
void scan_range(const PROTOC *cands, int begin, int end, int p, const double *finv, double *out) {
    int k = begin;
    for (; k + lanes <= end; k += lanes) {
        const double *f[lanes];
        double sum[lanes];
        for (int l = 0; l < lanes; ++l) {
            f[l] = cands[k + l].fisher;
            sum[l] = 0.0;
        }
        int e = 0;
        for (int i = 0; i < p; i++) {
            for (int j = 0; j < i; j++, e++) {
                const double w = finv[e];
                for (int l = 0; l < lanes; ++l) sum[l] += (2.0 * f[l][e]) * w;
            }
            const double w = finv[e];
            for (int l = 0; l < lanes; ++l) sum[l] += f[l][e] * w;
            e++;
        }
        for (int l = 0; l < lanes; ++l) out[k - begin + l] = sum[l];
    }
    for (; k < end; ++k) out[k - begin] = variance_function(cands[k].fisher, finv, p);
}

int scan_parts(int threads, int ncand, int p) {
    const double work = static_cast<double>(ncand) * static_cast<double>(packed_size(p > 0 ? p : 0));
    return useful_parts(resolve_thread_count(threads), work, current_thread_grain());
}

}  // namespace

void variance_scan(const PROTOC *cands, int ncand, int p, const double *finv, int threads,
                   double *variance) {
    if (ncand <= 0) return;
    if (p < 1) {
        for (int k = 0; k < ncand; ++k) variance[k] = 0.0;
        return;
    }
    const int parts = scan_parts(threads, ncand, p);
    const std::size_t n = static_cast<std::size_t>(ncand);
    run_parts(parts, [&](int part) {
        const int begin = static_cast<int>(part_begin(n, parts, part));
        const int end = static_cast<int>(part_begin(n, parts, part + 1));
        scan_range(cands, begin, end, p, finv, variance + begin);
    });
}

scan_choice best_candidate(const PROTOC *cands, int ncand, int p, const double *finv,
                           const unsigned char *in_design, double floor, int threads, ties rule) {
    const bool to_highest = rule == ties::to_highest_index;
    if (ncand <= 0) return {-1, floor};
    const int parts = scan_parts(threads, ncand, p);
    const std::size_t n = static_cast<std::size_t>(ncand);
    scan_choice found[max_threads];
    run_parts(parts, [&](int part) {
        const int begin = static_cast<int>(part_begin(n, parts, part));
        const int end = static_cast<int>(part_begin(n, parts, part + 1));
        // A block at a time keeps the values in the cache for the comparison.
        constexpr int block = 256;
        double d[block];
        scan_choice best{-1, floor};
        for (int first = begin; first < end; first += block) {
            const int last = first + block < end ? first + block : end;
            if (p >= 1)
                scan_range(cands, first, last, p, finv, d);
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
    // Parts in index order with the same rule: the last (or first) part
    // holding the maximum wins, and within it its highest (lowest) index, as
    // in one pass.
    scan_choice best{-1, floor};
    for (int part = 0; part < parts; ++part) {
        const scan_choice &candidate = found[part];
        if (candidate.candidate < 0) continue;
        if (to_highest ? candidate.value >= best.value : candidate.value > best.value) best = candidate;
    }
    return best;
}

}  // namespace fedorov
