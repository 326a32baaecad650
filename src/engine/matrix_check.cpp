// The candidates' matrices checked before a set is handed out. Each matrix
// is first tested by LDL^T without pivoting, which settles nearly every
// matrix, two at a time side by side; one that it does not clear is tested
// alone, then by Cholesky factorisation with diagonal pivoting, which
// decides.
#include "engine/matrix_check.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/packed.h"
#include "input/candidate_file.h"
#include "parallel/threads.h"

namespace fedorov {
namespace {

using std::fabs;
using std::isfinite;

/* Cholesky factorisation with diagonal pivoting (Higham, "Accuracy and
 * Stability of Numerical Algorithms", section 10.3) on the lower triangle of
 * a, column-major of order p: a positive semi-definite matrix leaves, once no
 * pivot exceeds tol, a Schur complement whose entries are all within tol; a
 * negative diagonal entry of a Schur complement shows an indefinite matrix.
 * Rows and columns are swapped in place (as LAPACK's dsyswapr does on a lower
 * triangle), so every inner loop runs down a column. */
bool semidefinite(double *a, int p, double tol) {
    const std::size_t order = static_cast<std::size_t>(p);
    auto at = [a, order](std::size_t i, std::size_t j) -> double & { return a[i + j * order]; };
    for (std::size_t k = 0; k < order; k++) {
        // The largest diagonal entry, the first of equals, without a branch
        // on the data.
        std::size_t q = k;
        double largest = at(k, k);
        bool negative = false;
        for (std::size_t i = k; i < order; i++) {
            const double d = at(i, i);
            negative |= d < -tol;
            const bool larger = d > largest;
            q = larger ? i : q;
            largest = larger ? d : largest;
        }
        if (negative) return false;
        if (q != k) {
            for (std::size_t j = 0; j < k; j++) std::swap(at(k, j), at(q, j));
            std::swap(at(k, k), at(q, q));
            for (std::size_t i = k + 1; i < q; i++) std::swap(at(i, k), at(q, i));
            for (std::size_t i = q + 1; i < order; i++) std::swap(at(i, k), at(i, q));
        }
        const double pivot = at(k, k);
        if (pivot <= tol) {
            for (std::size_t j = k; j < order; j++)
                for (std::size_t i = j + 1; i < order; i++)
                    if (fabs(at(i, j)) > tol) return false;
            return true;
        }
        const double *column_k = &at(0, k);
        for (std::size_t j = k + 1; j < order; j++) {
            const double factor = column_k[j] / pivot;
            double *column_j = &at(0, j);
            for (std::size_t i = j; i < order; i++) column_j[i] -= column_k[i] * factor;
        }
    }
    return true;
}

/* The quick test: LDL^T without pivoting (Golub and Van Loan, "Matrix
 * Computations", 4.1.2), right-looking, on u, the upper triangle of a copy of
 * the matrix (column-major, order p). A pivot above tol is eliminated; one
 * within tol whose whole remaining row is within tol is left out, which
 * changes the trailing block of the matrix by at most tol per entry (a Schur
 * complement moves as its block does). So true shows the matrix within tol
 * of a positive semi-definite one, as the pivoted test's acceptance does;
 * false leaves the verdict to the pivoted test. A zero multiplier is skipped
 * (the matrices of many models are block diagonal), which changes no entry. */
template <class Columns>
bool clearly_semidefinite(double *u, std::size_t p, double tol, Columns column) {
    for (std::size_t k = 0; k < p; k++) {
        const double pivot = u[column(k) + k];
        if (pivot > tol) {
            const double inverse = 1.0 / pivot;
            for (std::size_t j = k + 1; j < p; j++) {
                const double ukj = u[column(j) + k];
                if (ukj == 0.0) continue;
                const double factor = ukj * inverse;
                double *column_j = u + column(j);
                for (std::size_t i = k + 1; i <= j; i++) column_j[i] -= u[column(i) + k] * factor;
            }
            continue;
        }
        if (pivot < -tol) return false;
        for (std::size_t j = k + 1; j < p; j++)
            if (fabs(u[column(j) + k]) > tol) return false;
    }
    return true;
}

/* Two doubles side by side, so that comparisons and divisions go two at a
 * time: the vector types of GCC and Clang, which every target takes (where it
 * has no vector registers the compiler splits each operation). Each lane is
 * rounded as the scalar operation is, so every result is bit for bit the one
 * of a value at a time. */
typedef double two_doubles __attribute__((vector_size(16)));
typedef std::uint64_t two_words __attribute__((vector_size(16)));  // a lane of ones where a comparison holds

void store_two(double *x, two_doubles v) { std::memcpy(x, &v, sizeof v); }
two_doubles absolute(two_doubles v) {
    const two_words magnitude = {0x7fffffffffffffffu, 0x7fffffffffffffffu};
    return (two_doubles)((two_words)v & magnitude);
}
// Lane by lane, v where it is larger, largest otherwise (a NaN in v is
// never taken).
two_doubles larger_of(two_doubles largest, two_doubles v) { return v > largest ? v : largest; }
bool every_lane(two_words holds) { return (holds[0] & holds[1]) != 0; }
bool some_lane(two_words holds) { return (holds[0] | holds[1]) != 0; }

// Where column j of a matrix's upper triangle starts, as the quick tests
// read it (entry (k, j), k <= j, at column(j) + k): in a full column-major
// block of order p, or in packed storage, whose row j is that column.
struct FullColumns {
    std::size_t p;
    std::size_t operator()(std::size_t j) const { return j * p; }
};
struct PackedColumns {
    std::size_t operator()(std::size_t j) const { return j * (j + 1) / 2; }
};

// Per part: a matrix to factorise, two side by side, and where each packed
// entry lies in a full block (row i of the packed lower triangle is the
// block's i p .. i p + i).
struct WorkSpace {
    std::vector<double> square;
    std::vector<two_doubles> squares;
    std::vector<std::size_t> kept;
    explicit WorkSpace(int p)
        : square(static_cast<std::size_t>(p) * static_cast<std::size_t>(p)), squares(square.size()) {
        const std::size_t order = static_cast<std::size_t>(p);
        kept.reserve(order * (order + 1) / 2);
        for (std::size_t i = 0; i < order; i++)
            for (std::size_t j = 0; j <= i; j++) kept.push_back(j + i * order);
    }
};

// A full block's first fault, or none (the candidate is the caller's to set).
fedorov_matrix_fault check_matrix(const double *m, int p, double relative, WorkSpace &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const std::size_t entries = order * order;
    // Four running maxima and four sums of x * 0 (0 for a finite x, NaN
    // otherwise), so that no step waits on the one before; the largest entry
    // is the same in any order.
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
                return {FEDOROV_MATRIX_NOT_FINITE, 0, static_cast<int>(k % order) + 1,
                        static_cast<int>(k / order) + 1};
    }
    const double tol = relative * std::max(std::max(largest0, largest1), std::max(largest2, largest3));
    // The largest asymmetry first, without a branch per pair; the first pair
    // beyond tol only when there is one.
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
                    return {FEDOROV_MATRIX_NOT_SYMMETRIC, 0, static_cast<int>(i) + 1, static_cast<int>(j) + 1};
    double *square = work.square.data();
    std::memcpy(square, m, sizeof(double) * entries);
    if (clearly_semidefinite(square, order, tol, FullColumns{order})) return no_fault();
    // The kept triangle, the block's upper one column-major, as a lower one.
    for (std::size_t j = 0; j < order; j++)
        for (std::size_t i = j; i < order; i++) square[i + j * order] = m[j + i * order];
    if (!semidefinite(square, p, tol)) return {FEDOROV_MATRIX_NOT_SEMIDEFINITE, 0, 0, 0};
    return no_fault();
}

/* The quick test on two matrices at once, lane by lane, on u, the upper
 * triangles of their copies side by side: each lane makes the operations of
 * clearly_semidefinite and reaches its verdict, except that a pivot within
 * tol multiplies its row by a zero factor where clearly_semidefinite skips
 * it, which leaves every value as it is while every entry is finite. An entry
 * that overflows (or a pivot whose inverse does) spreads to a later pivot, so
 * a pivot that is not finite ends the test. True when both matrices pass;
 * false when either fails or a pivot is not finite, for each to be tested
 * alone. */
template <class Columns>
bool both_clearly_semidefinite(two_doubles *u, std::size_t p, two_doubles tol, Columns column) {
    const two_doubles zero = {0.0, 0.0}, one = {1.0, 1.0}, below = -tol, largest = {DBL_MAX, DBL_MAX};
    for (std::size_t k = 0; k < p; k++) {
        const two_doubles pivot = u[column(k) + k];
        if (!every_lane((two_words)(absolute(pivot) <= largest))) return false;
        const two_words eliminated = (two_words)(pivot > tol);
        if (!every_lane(eliminated)) {
            two_words refused = (two_words)(pivot < below);
            for (std::size_t j = k + 1; j < p; j++) refused |= (two_words)(absolute(u[column(j) + k]) > tol);
            if (some_lane(refused & ~eliminated)) return false;
        }
        const two_doubles inverse = (two_doubles)((two_words)(one / pivot) & eliminated);
        for (std::size_t j = k + 1; j < p; j++) {
            const two_doubles ukj = u[column(j) + k];
            if (!some_lane((two_words)(ukj != zero))) continue;
            const two_doubles factor = ukj * inverse;
            two_doubles *column_j = u + column(j);
            for (std::size_t i = k + 1; i <= j; i++) column_j[i] = column_j[i] - u[column(i) + k] * factor;
        }
    }
    return true;
}

/* Whether two matrices are both clearly without fault: the checks of
 * check_matrix and its quick test, on both at once, lane by lane, each lane
 * reaching the verdict of one matrix at a time. False leaves each to
 * check_matrix. */
bool both_clear(const double *m0, const double *m1, int p, double relative, WorkSpace &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const std::size_t entries = order * order;
    two_doubles *pair = work.squares.data();
    // Side by side, with the running maxima and sums of x * 0 of
    // check_matrix, four of each so that no step waits on the one before.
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
    return both_clearly_semidefinite(pair, order, tol, FullColumns{order});
}

// A block's kept entries, scaled, into a packed record.
void store_matrix(const double *m, double subjects, PROTOC &record, const WorkSpace &work) {
    const double samples = static_cast<double>(record.ntps);
    // Two at a time, so that the divisions pair up.
    const two_doubles subjects2 = {subjects, subjects}, samples2 = {samples, samples};
    double *packed = record.fisher;
    const std::size_t *from = work.kept.data();
    const std::size_t stored = work.kept.size();
    std::size_t e = 0;
    for (; e + 2 <= stored; e += 2) {
        const two_doubles v = {m[from[e]], m[from[e + 1]]};
        store_two(packed + e, scaled_fisher_entry(subjects2, v, samples2));
    }
    if (e < stored) packed[e] = scaled_fisher_entry(subjects, m[from[e]], samples);
}

// A packed matrix's fault: not positive semi-definite (its entries, read as
// finite numbers, may have overflowed when scaled: those are left to the
// start of a run). The checks of check_matrix on the one triangle that
// packed storage holds, which is the upper one that the quick test reads.
fedorov_matrix_fault check_packed(const double *m, int p, double relative, WorkSpace &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const std::size_t entries = order * (order + 1) / 2;
    double largest = 0.0, zero = 0.0;
    for (std::size_t k = 0; k < entries; k++) {
        const double a = fabs(m[k]);
        largest = a > largest ? a : largest;
        zero += a * 0.0;
    }
    if (zero != 0.0) return no_fault();
    const double tol = relative * largest;
    double *square = work.square.data();
    std::memcpy(square, m, sizeof(double) * entries);
    if (clearly_semidefinite(square, order, tol, PackedColumns{})) return no_fault();
    // The lower triangle, column-major, for the pivoted test.
    for (std::size_t i = 0; i < order; i++)
        for (std::size_t j = 0; j <= i; j++) square[i + j * order] = m[i * (i + 1) / 2 + j];
    if (!semidefinite(square, p, tol)) return {FEDOROV_MATRIX_NOT_SEMIDEFINITE, 0, 0, 0};
    return no_fault();
}

// Whether two packed matrices are both clearly positive semi-definite: the
// quick test on both at once, as both_clear does for full blocks.
bool both_clear_packed(const double *m0, const double *m1, int p, double relative, WorkSpace &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    const std::size_t entries = order * (order + 1) / 2;
    two_doubles *pair = work.squares.data();
    const two_doubles zero = {0.0, 0.0};
    two_doubles largest = zero, zeros = zero;
    for (std::size_t k = 0; k < entries; k++) {
        pair[k] = two_doubles{m0[k], m1[k]};
        const two_doubles a = absolute(pair[k]);
        largest = larger_of(largest, a);
        zeros = zeros + a * zero;
    }
    if (some_lane((two_words)(zeros != zero))) return false;
    const two_doubles tol = two_doubles{relative, relative} * largest;
    return both_clearly_semidefinite(pair, order, tol, PackedColumns{});
}

// Candidates [begin, end) two at a time, one at a time for a pair that is
// not both clearly without fault, so that the first fault is found in
// order: pair_clear(c) whether candidates c and c + 1 are, single(c) the
// fault of candidate c, stored(c) what to do with one without fault.
template <class PairClear, class Single, class Stored>
fedorov_matrix_fault check_range(std::size_t begin, std::size_t end, const PairClear &pair_clear,
                                 const Single &single, const Stored &stored) {
    std::size_t c = begin;
    for (; c + 2 <= end; c += 2) {
        if (!pair_clear(c)) {
            for (std::size_t d = c; d < c + 2; d++) {
                fedorov_matrix_fault found = single(d);
                if (found.kind != 0) {
                    found.candidate = static_cast<int>(d) + 1;
                    return found;
                }
            }
        }
        stored(c);
        stored(c + 1);
    }
    if (c < end) {
        fedorov_matrix_fault found = single(c);
        if (found.kind != 0) {
            found.candidate = static_cast<int>(c) + 1;
            return found;
        }
        stored(c);
    }
    return no_fault();
}

// The candidates of one piece of work taken by a thread.
constexpr std::size_t candidates_per_piece = 256;

// check_range over count candidates in fixed pieces, taken by the threads as
// they come free, so that a thread slowed by other work holds the pass up by
// one piece at most. A piece after one with a fault is not needed; every
// piece before the first faulty one is done, so the fault reported is the
// first whatever the timing.
template <class Range>
fedorov_matrix_fault first_fault(std::size_t count, int p, int threads, const Range &range) {
    const double work_per_candidate = static_cast<double>(p) * p * p;
    const int parts = useful_parts(resolve_thread_count(threads), work_per_candidate * static_cast<double>(count),
                                   default_thread_grain);
    std::vector<WorkSpace> work;
    work.reserve(static_cast<std::size_t>(parts));
    for (int part = 0; part < parts; part++) work.emplace_back(p);
    const std::size_t pieces = parts == 1 ? 1 : (count + candidates_per_piece - 1) / candidates_per_piece;
    std::vector<fedorov_matrix_fault> found(pieces, no_fault());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_faulty{pieces};
    run_parts(parts, [&](int part) {
        for (std::size_t piece = next++; piece < pieces && piece < first_faulty.load(); piece = next++) {
            const std::size_t begin = part_begin(count, static_cast<int>(pieces), static_cast<int>(piece));
            const std::size_t end = part_begin(count, static_cast<int>(pieces), static_cast<int>(piece) + 1);
            found[piece] = range(begin, end, work[static_cast<std::size_t>(part)]);
            if (found[piece].kind == 0) continue;
            std::size_t known = first_faulty.load();
            while (piece < known && !first_faulty.compare_exchange_weak(known, piece)) {
            }
        }
    });
    for (const fedorov_matrix_fault &f : found)
        if (f.kind != 0) return f;
    return no_fault();
}

}  // namespace

fedorov_matrix_fault check_and_store_blocks(const double *blocks, int p, int N, double relative, int threads,
                                            CandidateSet &set) {
    const std::size_t entries = static_cast<std::size_t>(p) * static_cast<std::size_t>(p);
    const double subjects = static_cast<double>(N);
    return first_fault(set.records.size(), p, threads, [&](std::size_t begin, std::size_t end, WorkSpace &work) {
        const auto block = [&](std::size_t c) { return blocks + entries * c; };
        return check_range(
            begin, end, [&](std::size_t c) { return both_clear(block(c), block(c + 1), p, relative, work); },
            [&](std::size_t c) { return check_matrix(block(c), p, relative, work); },
            [&](std::size_t c) { store_matrix(block(c), subjects, set.records[c], work); });
    });
}

fedorov_matrix_fault check_packed_matrices(const CandidateSet &set, double relative, int threads) {
    return check_packed_matrices(set.data(), set.records.size(), set.npar, relative, threads);
}

fedorov_matrix_fault check_packed_matrices(const PROTOC *records, std::size_t count, int p, double relative,
                                           int threads) {
    return first_fault(count, p, threads, [&](std::size_t begin, std::size_t end, WorkSpace &work) {
        return check_range(
            begin, end,
            [&](std::size_t c) {
                return both_clear_packed(records[c].fisher, records[c + 1].fisher, p, relative, work);
            },
            [&](std::size_t c) { return check_packed(records[c].fisher, p, relative, work); }, [](std::size_t) {});
    });
}

}  // namespace fedorov
