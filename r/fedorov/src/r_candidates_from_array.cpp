/* fedorov_design()'s candidates from the R arrays, in one pass that reads
 * the matrices in place: each is checked finite, symmetric and positive
 * semi-definite, each within tolerance times its largest absolute entry, and
 * written, scaled as every reader scales it, into the library's candidate
 * set, whose times point at R's vectors (checked by the glue). The
 * candidates are checked two at a time, side by side in vector registers,
 * and split over the library's threads; the fault reported is the first in
 * candidate order whatever the count. No R API here: the glue hands
 * plain pointers in, so nothing can jump across these frames. */
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "criterion/semidefinite.h"
#include "engine/candidate_set.h"
#include "input/candidate_file.h"
#include "parallel/threads.h"

#define R_NO_REMAP
#include "r_fedorov.h"

using std::fabs;
using std::isfinite;

namespace {

/* The scalar tests of positive semi-definiteness are the library's
 * (criterion/semidefinite.h), which every route to a run uses: the quick
 * LDL^T test, then Cholesky with diagonal pivoting. */
using fedorov::clearly_semidefinite;
using fedorov::semidefinite_pivoted;

/* Two doubles side by side, so that comparisons and divisions go two at a
 * time: the vector types of GCC and Clang (every compiler R builds packages
 * with), which every target takes (where it has no vector registers the
 * compiler splits each operation). Each lane is rounded as the scalar
 * operation is, so every result is bit for bit the one of a value at a time. */
typedef double two_doubles __attribute__((vector_size(16)));
typedef std::uint64_t two_words __attribute__((vector_size(16)));  // a lane of ones where a comparison holds

void store_two(double *x, two_doubles v) { std::memcpy(x, &v, sizeof v); }
two_doubles absolute(two_doubles v) {
    const two_words magnitude = {0x7fffffffffffffffu, 0x7fffffffffffffffu};
    return (two_doubles)((two_words)v & magnitude);
}
/* Lane by lane, v where it is larger, largest otherwise (a NaN in v is
 * never taken). */
two_doubles larger_of(two_doubles largest, two_doubles v) { return v > largest ? v : largest; }
bool every_lane(two_words holds) { return (holds[0] & holds[1]) != 0; }
bool some_lane(two_words holds) { return (holds[0] | holds[1]) != 0; }

/* Per part: a matrix to factorise, two side by side, and where each packed
 * entry lies in R's matrix (row i of the packed lower triangle is the top of
 * R's column i). */
struct work_space {
    std::vector<double> square;
    std::vector<two_doubles> squares;
    std::vector<std::size_t> upper;
    explicit work_space(int p)
        : square(static_cast<std::size_t>(p) * static_cast<std::size_t>(p)),
          squares(static_cast<std::size_t>(p) * static_cast<std::size_t>(p)) {
        const std::size_t order = static_cast<std::size_t>(p);
        upper.reserve(order * (order + 1) / 2);
        for (std::size_t i = 0; i < order; i++)
            for (std::size_t j = 0; j <= i; j++) upper.push_back(j + i * order);
    }
};

/* Candidate c's matrix: the first fault, or none. */
fedorov_r_fault check_matrix(const double *m, int p, double relative, work_space &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const std::size_t entries = order * order;
    /* Four running maxima and four sums of x * 0 (0 for a finite x, NaN
     * otherwise), so that no step waits on the one before; the largest entry
     * is the same in any order. */
    double largest0 = 0.0, largest1 = 0.0, largest2 = 0.0, largest3 = 0.0;
    double zero0 = 0.0, zero1 = 0.0, zero2 = 0.0, zero3 = 0.0;
    std::size_t k = 0;
    for (; k + 4 <= entries; k += 4) {
        const double a0 = fabs(m[k]), a1 = fabs(m[k + 1]), a2 = fabs(m[k + 2]), a3 = fabs(m[k + 3]);
        largest0 = a0 > largest0 ? a0 : largest0;
        largest1 = a1 > largest1 ? a1 : largest1;
        largest2 = a2 > largest2 ? a2 : largest2;
        largest3 = a3 > largest3 ? a3 : largest3;
        zero0 += a0 * 0.0;
        zero1 += a1 * 0.0;
        zero2 += a2 * 0.0;
        zero3 += a3 * 0.0;
    }
    for (; k < entries; k++) {
        const double a = fabs(m[k]);
        largest0 = a > largest0 ? a : largest0;
        zero0 += a * 0.0;
    }
    const bool finite = (zero0 + zero1) + (zero2 + zero3) == 0.0;
    if (!finite) {
        for (std::size_t k = 0;; k++)
            if (!isfinite(m[k]))
                return {FEDOROV_R_FAULT_FISHER_NOT_FINITE, 0, static_cast<int>(k % order) + 1,
                        static_cast<int>(k / order) + 1};
    }
    const double tol = relative * std::max(std::max(largest0, largest1), std::max(largest2, largest3));
    /* The largest asymmetry first, without a branch per pair; the first
     * pair beyond tol only when there is one. */
    double asymmetry = 0.0;
    for (std::size_t j = 0; j < order; j++)
        for (std::size_t i = j + 1; i < order; i++) {
            const double difference = fabs(m[i + j * order] - m[j + i * order]);
            asymmetry = difference > asymmetry ? difference : asymmetry;
        }
    if (asymmetry > tol)
        for (std::size_t j = 0; j < order; j++)
            for (std::size_t i = j + 1; i < order; i++)
                if (fabs(m[i + j * order] - m[j + i * order]) > tol)
                    return {FEDOROV_R_FAULT_NOT_SYMMETRIC, 0, static_cast<int>(i) + 1, static_cast<int>(j) + 1};
    double *square = work.square.data();
    std::memcpy(square, m, sizeof(double) * entries);
    if (clearly_semidefinite(square, order, tol)) return {FEDOROV_R_FAULT_NONE, 0, 0, 0};
    /* The upper triangle, which the library keeps, as a lower one. */
    for (std::size_t j = 0; j < order; j++)
        for (std::size_t i = j; i < order; i++) square[i + j * order] = m[j + i * order];
    if (!semidefinite_pivoted(square, p, tol)) return {FEDOROV_R_FAULT_NOT_SEMIDEFINITE, 0, 0, 0};
    return {FEDOROV_R_FAULT_NONE, 0, 0, 0};
}

/* The quick test on two matrices at once, lane by lane, on u, the upper
 * triangles of their copies side by side: each lane makes the operations of
 * clearly_semidefinite and reaches its verdict, except that a pivot within
 * tol multiplies its row by a zero factor where clearly_semidefinite skips
 * it, which leaves every value as it is while every entry is finite. An
 * entry that overflows (or a pivot whose inverse does) spreads to a later
 * pivot, so a pivot that is not finite ends the test. True when both
 * matrices pass; false when either fails or a pivot is not finite, for each
 * to be tested alone. */
bool both_clearly_semidefinite(two_doubles *u, std::size_t p, two_doubles tol) {
    const two_doubles zero = {0.0, 0.0}, one = {1.0, 1.0}, below = -tol, largest = {DBL_MAX, DBL_MAX};
    for (std::size_t k = 0; k < p; k++) {
        const two_doubles pivot = u[k + k * p];
        if (!every_lane((two_words)(absolute(pivot) <= largest))) return false;
        const two_words eliminated = (two_words)(pivot > tol);
        if (!every_lane(eliminated)) {
            two_words refused = (two_words)(pivot < below);
            for (std::size_t j = k + 1; j < p; j++) refused |= (two_words)(absolute(u[k + j * p]) > tol);
            if (some_lane(refused & ~eliminated)) return false;
        }
        const two_doubles inverse = (two_doubles)((two_words)(one / pivot) & eliminated);
        for (std::size_t j = k + 1; j < p; j++) {
            const two_doubles ukj = u[k + j * p];
            if (!some_lane((two_words)(ukj != zero))) continue;
            const two_doubles factor = ukj * inverse;
            two_doubles *column_j = u + j * p;
            for (std::size_t i = k + 1; i <= j; i++) column_j[i] = column_j[i] - u[k + i * p] * factor;
        }
    }
    return true;
}

/* Whether two matrices are both clearly without fault: the checks of
 * check_matrix and its quick test, on both at once, lane by lane, each lane
 * reaching the verdict of one matrix at a time. False leaves each to
 * check_matrix. */
bool both_clear(const double *m0, const double *m1, int p, double relative, work_space &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const std::size_t entries = order * order;
    two_doubles *pair = work.squares.data();
    /* Side by side, with the running maxima and sums of x * 0 of
     * check_matrix, four of each so that no step waits on the one before. */
    const two_doubles zero = {0.0, 0.0};
    two_doubles largest0 = zero, largest1 = zero, largest2 = zero, largest3 = zero;
    two_doubles zeros0 = zero, zeros1 = zero, zeros2 = zero, zeros3 = zero;
    std::size_t k = 0;
    for (; k + 4 <= entries; k += 4) {
        pair[k] = two_doubles{m0[k], m1[k]};
        pair[k + 1] = two_doubles{m0[k + 1], m1[k + 1]};
        pair[k + 2] = two_doubles{m0[k + 2], m1[k + 2]};
        pair[k + 3] = two_doubles{m0[k + 3], m1[k + 3]};
        const two_doubles a0 = absolute(pair[k]), a1 = absolute(pair[k + 1]);
        const two_doubles a2 = absolute(pair[k + 2]), a3 = absolute(pair[k + 3]);
        largest0 = larger_of(largest0, a0);
        largest1 = larger_of(largest1, a1);
        largest2 = larger_of(largest2, a2);
        largest3 = larger_of(largest3, a3);
        zeros0 = zeros0 + a0 * zero;
        zeros1 = zeros1 + a1 * zero;
        zeros2 = zeros2 + a2 * zero;
        zeros3 = zeros3 + a3 * zero;
    }
    for (; k < entries; k++) {
        pair[k] = two_doubles{m0[k], m1[k]};
        const two_doubles a = absolute(pair[k]);
        largest0 = larger_of(largest0, a);
        zeros0 = zeros0 + a * zero;
    }
    const two_doubles zeros = (zeros0 + zeros1) + (zeros2 + zeros3);
    if (some_lane((two_words)(zeros != zero))) return false;
    const two_doubles largest = larger_of(larger_of(largest0, largest1), larger_of(largest2, largest3));
    const two_doubles tol = two_doubles{relative, relative} * largest;
    two_doubles asymmetry0 = zero, asymmetry1 = zero;
    for (std::size_t j = 0; j < order; j++) {
        const two_doubles *column = pair + j * order, *row = pair + j;
        std::size_t i = j + 1;
        for (; i + 2 <= order; i += 2) {
            asymmetry0 = larger_of(asymmetry0, absolute(column[i] - row[i * order]));
            asymmetry1 = larger_of(asymmetry1, absolute(column[i + 1] - row[(i + 1) * order]));
        }
        if (i < order) asymmetry0 = larger_of(asymmetry0, absolute(column[i] - row[i * order]));
    }
    if (some_lane((two_words)(larger_of(asymmetry0, asymmetry1) > tol))) return false;
    return both_clearly_semidefinite(pair, order, tol);
}

/* Candidate c's matrix, scaled and packed into its record. */
void store_matrix(const double *m, double subjects, PROTOC &record, const work_space &work) {
    const double samples = static_cast<double>(record.ntps);
    /* Two at a time, so that the divisions pair up. */
    const two_doubles subjects2 = {subjects, subjects}, samples2 = {samples, samples};
    double *packed = record.fisher;
    const std::size_t *from = work.upper.data();
    const std::size_t stored = work.upper.size();
    std::size_t e = 0;
    for (; e + 2 <= stored; e += 2) {
        const two_doubles v = {m[from[e]], m[from[e + 1]]};
        store_two(packed + e, subjects2 * v / samples2);
    }
    if (e < stored) packed[e] = fedorov::scaled_fisher_entry(subjects, m[from[e]], samples);
}

/* Checks and writes candidates [begin, end); the first fault, or none. */
fedorov_r_fault fill_range(const double *fisher, int p, int N, double relative, std::size_t begin, std::size_t end,
                           fedorov_candidates &set, work_space &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const double subjects = static_cast<double>(N);
    const std::size_t entries = order * order;
    /* Two candidates at a time; one at a time for a pair that is not both
     * clearly without fault, so that the first fault is found in order. */
    std::size_t c = begin;
    for (; c + 2 <= end; c += 2) {
        const double *m = fisher + entries * c;
        if (!both_clear(m, m + entries, p, relative, work)) {
            for (std::size_t d = c; d < c + 2; d++) {
                fedorov_r_fault found = check_matrix(fisher + entries * d, p, relative, work);
                if (found.kind != FEDOROV_R_FAULT_NONE) {
                    found.candidate = static_cast<int>(d) + 1;
                    return found;
                }
            }
        }
        store_matrix(m, subjects, set.records[c], work);
        store_matrix(m + entries, subjects, set.records[c + 1], work);
    }
    if (c < end) {
        const double *m = fisher + entries * c;
        fedorov_r_fault found = check_matrix(m, p, relative, work);
        if (found.kind != FEDOROV_R_FAULT_NONE) {
            found.candidate = static_cast<int>(c) + 1;
            return found;
        }
        store_matrix(m, subjects, set.records[c], work);
    }
    return {FEDOROV_R_FAULT_NONE, 0, 0, 0};
}

/* The candidates of one piece of work taken by a thread. */
constexpr std::size_t candidates_per_piece = 256;

int fill(const double *fisher, int p, int ncand, int N, const fedorov_r_times &times, double relative, int threads,
         fedorov_r_fault *fault, fedorov_candidates **out) {
    const std::size_t count = static_cast<std::size_t>(ncand);
    std::unique_ptr<fedorov_candidates> set = fedorov::candidate_set_to_fill(p, N, times.ntps, times.data, count);
    if (!set) return FEDOROV_OUT_OF_MEMORY;
    const double work_per_candidate = static_cast<double>(p) * p * p;
    const int parts =
        fedorov::useful_parts(fedorov::resolve_thread_count(threads),
                              work_per_candidate * static_cast<double>(count), fedorov::default_thread_grain);
    std::vector<work_space> work;
    work.reserve(static_cast<std::size_t>(parts));
    for (int part = 0; part < parts; part++) work.emplace_back(p);
    /* Fixed pieces, taken by the threads as they come free, so that a thread
     * slowed by other work holds the pass up by one piece at most. A piece
     * after one with a fault is not needed; every piece before the first
     * faulty one is done, so the fault reported is the first whatever the
     * timing. */
    const std::size_t pieces = parts == 1 ? 1 : (count + candidates_per_piece - 1) / candidates_per_piece;
    std::vector<fedorov_r_fault> found(pieces, fedorov_r_fault{FEDOROV_R_FAULT_NONE, 0, 0, 0});
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_faulty{pieces};
    fedorov::run_parts(parts, [&](int part) {
        for (std::size_t piece = next++; piece < pieces && piece < first_faulty.load(); piece = next++) {
            const std::size_t begin =
                fedorov::part_begin(count, static_cast<int>(pieces), static_cast<int>(piece));
            const std::size_t end =
                fedorov::part_begin(count, static_cast<int>(pieces), static_cast<int>(piece) + 1);
            found[piece] =
                fill_range(fisher, p, N, relative, begin, end, *set, work[static_cast<std::size_t>(part)]);
            if (found[piece].kind == FEDOROV_R_FAULT_NONE) continue;
            std::size_t known = first_faulty.load();
            while (piece < known && !first_faulty.compare_exchange_weak(known, piece)) {
            }
        }
    });
    for (const fedorov_r_fault &f : found)
        if (f.kind != FEDOROV_R_FAULT_NONE) {
            *fault = f;
            return FEDOROV_BAD_ARGUMENT;
        }
    *out = set.release();
    return FEDOROV_OK;
}

}  // namespace

int fedorov_r_candidates_from_array(const double *fisher, int p, int ncand, int N, const fedorov_r_times *times,
                                    double relative_tolerance, int threads, fedorov_r_fault *fault,
                                    fedorov_candidates **out) {
    *out = nullptr;
    *fault = {FEDOROV_R_FAULT_NONE, 0, 0, 0};
    try {
        return fill(fisher, p, ncand, N, *times, relative_tolerance, threads, fault, out);
    } catch (const std::bad_alloc &) {
        return FEDOROV_OUT_OF_MEMORY;
    }
}
