/*
 * Builds the sets of candidate designs that the library's callers hold by pointer: an array of
 * records, each pointing to a packed matrix and its sampling times. Numbers from memory pass
 * through a builder into one arena; caller's arrays and files read in parallel fill separate
 * blocks; a file the parallel reader declines goes through the builder too. Records hold bare
 * addresses, so they are laid out only once the storage has its final size. Each route tests the
 * matrices before the set is released to the caller, and until then a unique_ptr frees it on any
 * refusal. The C functions at the end wrap these routes and read back a finished set.
 */
#include "engine/candidate_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/boundary.h"
#include "base/packed.h"
#include "engine/matrix_check.h"
#include "input/candidate_file.h"
#include "input/chunked_reader.h"
#include "input/parallel_reader.h"

namespace fedorov {
namespace {

// The one layout of a record: its packed matrix and its times where the set
// keeps them.
void lay_out(CandidateSet &set, std::size_t c, int ntps, double *fisher, const double *times) {
    // Only addresses are kept, so fisher and times must stay where they are for as long as the set
    // is used.
    PROTOC &record = set.records[c];
    record.npar = set.npar;
    record.ntps = ntps;
    record.fisher = fisher;
    // A set is never written through its records.
    record.tps = const_cast<double *>(times);
    // A running maximum, complete only once every record of the set has been laid out.
    if (ntps > set.largest_ntps) set.largest_ntps = ntps;
}

// The records are sized but point nowhere yet: the caller must lay out all count of them.
std::unique_ptr<CandidateSet> empty_set(int p, int N, std::size_t count) {
    auto set = std::make_unique<CandidateSet>();
    set->npar = p;
    set->samples = N;
    set->records.resize(count);
    return set;
}

}  // namespace

CandidateSetBuilder::CandidateSetBuilder(int p, EntryScale scale) : p_(p), scale_(scale) {}

// Here times is the total over all candidates, not a count for each: 10 candidates with p = 3 and
// 40 times in all take 10 x 6 + 40 = 100 doubles. Skipping this call costs only reallocations, as
// no address into the arena is kept before finish.
void CandidateSetBuilder::reserve(std::size_t candidates, std::size_t times) {
    arena_.reserve(candidates * static_cast<std::size_t>(packed_size(p_)) + times);
    ntps_.reserve(candidates);
}

// Appends the scaled matrix and then the times: with p = 2 and ntps = 4 the arena grows by 3 + 4 =
// 7 doubles. The caller must have made sure that ntps is not negative, since it is converted to an
// unsigned size.
void CandidateSetBuilder::add(int ntps, const double *times, const double *lower_triangle) {
    const std::size_t entries = static_cast<std::size_t>(packed_size(p_));
    const std::size_t start = arena_.size();
    arena_.resize(start + entries + static_cast<std::size_t>(ntps));
    // Taken after the resize, which may have moved the arena.
    double *fisher = arena_.data() + start;
    const double samples = static_cast<double>(ntps);
    // The scale is given the candidate's own number of times, so equal entries of two candidates
    // may be stored differently.
    for (std::size_t k = 0; k < entries; ++k) fisher[k] = scale_.entry(lower_triangle[k], samples);
    std::memcpy(fisher + entries, times, sizeof(double) * static_cast<std::size_t>(ntps));
    ntps_.push_back(ntps);
}

// Turns the accumulated numbers into a set. Records can be laid out only now, because any earlier
// add could have moved the arena under them.
std::unique_ptr<CandidateSet> CandidateSetBuilder::finish() {
    std::unique_ptr<CandidateSet> set = empty_set(p_, scale_.samples(), ntps_.size());
    set->arena = std::move(arena_);
    const std::size_t entries = static_cast<std::size_t>(packed_size(p_));
    // Addresses come from the set's arena, after the move, not from the builder's.
    double *next = set->arena.data();
    for (std::size_t c = 0; c < ntps_.size(); ++c) {
        // Walks the arena in the order add filled it. With p = 2 and ntps of 4 and 3, the first
        // record has its matrix at 0 and times at 3, the second its matrix at 7 and times at 10.
        lay_out(*set, c, ntps_[c], next, next + entries);
        next += entries + static_cast<std::size_t>(ntps_[c]);
    }
    // Leaves the builder empty, so that a later add would begin a new set.
    arena_.clear();
    ntps_.clear();
    return set;
}

// Allocates a set whose matrices the caller still has to fill. With borrow the records point at
// the caller's own time arrays, which must then outlive the set; without it the times are copied.
// Returns null when the memory cannot be had. p must be at least 1, as the packed size is a
// divisor below.
std::unique_ptr<CandidateSet> candidate_set_to_fill(int p, int N, const int *ntps, const double *const *times,
                                                    std::size_t count, bool borrow) {
    const std::size_t entries = static_cast<std::size_t>(packed_size(p));
    CandidateNumbers numbers;
    // The division comes first so that count * entries cannot wrap round to a small size that
    // would be reserved successfully.
    if (count > SIZE_MAX / entries || !numbers.fisher.reserve(count * entries)) return nullptr;
    numbers.fisher.grow_by(count * entries);
    numbers.count = count;
    if (!borrow) {
        // One reservation for the total, so that the copies below lie back to back in a single
        // block.
        std::size_t total = 0;
        for (std::size_t c = 0; c < count; ++c) total += static_cast<std::size_t>(ntps[c]);
        if (!numbers.times.reserve(total)) return nullptr;
        for (std::size_t c = 0; c < count; ++c) {
            std::memcpy(numbers.times.end(), times[c], sizeof(double) * static_cast<std::size_t>(ntps[c]));
            numbers.times.grow_by(static_cast<std::size_t>(ntps[c]));
        }
    }
    std::unique_ptr<CandidateSet> set = empty_set(p, N, count);
    // Follows the copied times candidate by candidate; it is not advanced when the times are
    // borrowed.
    const double *copied = numbers.times.data();
    for (std::size_t c = 0; c < count; ++c) {
        lay_out(*set, c, ntps[c], numbers.fisher.data() + c * entries, borrow ? times[c] : copied);
        if (!borrow) copied += ntps[c];
    }
    // The records already point into these blocks, so the move must hand over their memory without
    // changing its address.
    set->blocks = std::move(numbers);
    return set;
}

namespace {

// Reports the fault itself and returns false, so callers can chain such checks with || and only
// the first failure is reported. The lower bound also keeps the packed size from being zero.
bool parameter_count_in_range(int p, const char *operation) {
    if (p >= 1 && p <= FEDOROV_MAX_PARAMETERS) return true;
    fail(FEDOROV_BAD_ARGUMENT, operation, "p (number of parameters) is %d; it must be from 1 to %d.", p,
         FEDOROV_MAX_PARAMETERS);
    return false;
}

bool samples_in_range(int N, const char *operation) {
    if (N >= 1) return true;
    fail(FEDOROV_BAD_ARGUMENT, operation, "N (number of samples) is %d; it must be at least 1.", N);
    return false;
}

bool threads_in_range(int threads, const char *operation) {
    if (threads >= 0) return true;
    fail(FEDOROV_BAD_ARGUMENT, operation, "threads is %d; it must be 0 (default) or more.", threads);
    return false;
}

// The message of a matrix that the checks of every route refuse, after the
// route's own words for where it is.
const char *fault_text(const fedorov_matrix_fault &fault) {
    // Any kind but the first gets the second text, which is why candidates_from_arrays deals with
    // a non-finite entry before coming here.
    return fault.kind == FEDOROV_MATRIX_NOT_SYMMETRIC ? "the matrix is not symmetric"
                                                      : "the matrix is not positive semi-definite";
}

// Lets the sequential reader feed a builder without knowing of it. It holds only a reference: the
// builder must outlive it, and finish is called on the builder itself.
class BuilderConsumer : public CandidateConsumer {
public:
    explicit BuilderConsumer(CandidateSetBuilder &builder) : builder_(builder) {}
    void add(int ntps, const double *times, const double *lower_triangle) override {
        builder_.add(ntps, times, lower_triangle);
    }

private:
    CandidateSetBuilder &builder_;
};

// Takes ncand full p by p matrices back to back, row by row, and the times of all candidates run
// together in one array. Of each matrix only the lower triangle and the diagonal are read. *out is
// written only on success.
int candidates_from_memory(int ncand, int p, int N, const int *ntps, const double *times, const double *fisher,
                           fedorov_candidates **out) {
    const char *operation = "fedorov_candidates_from_memory";
    if (ncand < 1)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "ncand (number of candidates) is %d; it must be at least 1.",
                    ncand);
    if (!parameter_count_in_range(p, operation) || !samples_in_range(N, operation)) return FEDOROV_BAD_ARGUMENT;
    if (ntps == nullptr || times == nullptr || fisher == nullptr)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "ntps, times and fisher must not be NULL.");
    // Every count is checked before any time is read, because the position of a candidate's times
    // is the sum of the counts before it.
    std::size_t total_times = 0;
    for (int c = 0; c < ncand; ++c) {
        if (ntps[c] < 1)
            return fail(FEDOROV_BAD_ARGUMENT, operation,
                        "candidate %d: ntps (number of sampling times) is %d; it must be at least 1.", c + 1,
                        ntps[c]);
        total_times += static_cast<std::size_t>(ntps[c]);
    }
    const std::size_t order = static_cast<std::size_t>(p);
    CandidateSetBuilder builder(p, EntryScale::for_samples(N));
    builder.reserve(static_cast<std::size_t>(ncand), total_times);
    std::vector<double> lower_triangle(static_cast<std::size_t>(packed_size(p)));
    const double *candidate_times = times;
    for (int c = 0; c < ncand; ++c) {
        // Computed in size_t, as the product may exceed an int. With p = 3, the candidate c = 2
        // starts at entry 18.
        const double *full = fisher + static_cast<std::size_t>(c) * order * order;
        double *stored = lower_triangle.data();
        for (std::size_t i = 0; i < order; ++i) {
            // Stopping at the diagonal gives the packed order: for p = 2, the full matrix's
            // entries 0, 2 and 3 become the packed entries 0, 1 and 2.
            for (std::size_t j = 0; j <= i; ++j) {
                const double v = full[i * order + j];
                if (!std::isfinite(v))
                    return fail(FEDOROV_BAD_ARGUMENT, operation,
                                "candidate %d: matrix entry (row %zu, column %zu) is %g; it must be finite.",
                                c + 1, i + 1, j + 1, v);
                *stored++ = v;
            }
        }
        builder.add(ntps[c], candidate_times, lower_triangle.data());
        candidate_times += ntps[c];
    }
    std::unique_ptr<CandidateSet> set = builder.finish();
    // Tests the matrices as stored, after scaling; the tolerance is relative to each matrix's
    // largest entry. fault.candidate is printed as it stands, whereas the loop index c above needs
    // + 1.
    const fedorov_matrix_fault fault = check_packed_matrices(*set, FEDOROV_MATRIX_TOLERANCE, 0);
    if (fault.kind != 0)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "candidate %d: %s within %g times its largest entry.",
                    fault.candidate, fault_text(fault), FEDOROV_MATRIX_TOLERANCE);
    *out = set.release();
    return FEDOROV_OK;
}

// Unlike the route from memory, times holds one pointer per candidate, the tolerance and threads
// are the caller's, and the faulty entry is reported through fault as well. fault is filled only
// for a fault in a matrix; a bad argument leaves it untouched.
int candidates_from_arrays(int ncand, int p, int N, const int *ntps, const double *const *times, int borrow_times,
                           const double *fisher, double tolerance, int threads, fedorov_matrix_fault *fault,
                           fedorov_candidates **out) {
    const char *operation = "fedorov_candidates_from_arrays";
    if (ncand < 1)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "ncand (number of candidates) is %d; it must be at least 1.",
                    ncand);
    if (!parameter_count_in_range(p, operation) || !samples_in_range(N, operation) ||
        !threads_in_range(threads, operation))
        return FEDOROV_BAD_ARGUMENT;
    if (ntps == nullptr || times == nullptr || fisher == nullptr)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "ntps, times and fisher must not be NULL.");
    if (borrow_times != 0 && borrow_times != 1)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "borrow_times is %d; it must be 0 or 1.", borrow_times);
    // Written as a negation so that a NaN, for which every comparison is false, is refused too;
    // isfinite then refuses an infinity.
    if (!(tolerance >= 0.0) || !std::isfinite(tolerance))
        return fail(FEDOROV_BAD_ARGUMENT, operation, "tolerance is %g; it must be finite and not negative.",
                    tolerance);
    // Must precede the allocation, which sums these counts and may copy from these pointers.
    for (int c = 0; c < ncand; ++c)
        if (ntps[c] < 1 || times[c] == nullptr)
            return fail(
                FEDOROV_BAD_ARGUMENT, operation,
                "candidate %d: ntps (number of sampling times) is %d; it must be at least 1, with its times.",
                c + 1, ntps[c]);
    std::unique_ptr<CandidateSet> set =
        candidate_set_to_fill(p, N, ntps, times, static_cast<std::size_t>(ncand), borrow_times == 1);
    // raise has to leave the function, unlike fail, which gives back a code to return: the set is
    // dereferenced just below.
    if (!set) raise(FEDOROV_OUT_OF_MEMORY, operation, "the candidates' matrices could not be allocated.");
    // Checking and filling are one step: this call also writes the packed matrices into the set's
    // blocks. After a fault the set is simply dropped, whatever was stored.
    const fedorov_matrix_fault found = check_and_store_blocks(fisher, p, N, tolerance, threads, *set);
    if (found.kind != 0) {
        // The caller may pass NULL for fault and rely on the message alone.
        if (fault != nullptr) *fault = found;
        if (found.kind == FEDOROV_MATRIX_NOT_FINITE)
            return fail(FEDOROV_BAD_ARGUMENT, operation,
                        "candidate %d: matrix entry (row %d, column %d) is not finite; it must be.",
                        found.candidate, found.row, found.column);
        if (found.kind == FEDOROV_MATRIX_NOT_SYMMETRIC)
            return fail(FEDOROV_BAD_ARGUMENT, operation,
                        "candidate %d: matrix entries (%d, %d) and (%d, %d) differ by more than %g times its "
                        "largest entry; the matrix must be symmetric.",
                        found.candidate, found.row, found.column, found.column, found.row, tolerance);
        return fail(FEDOROV_BAD_ARGUMENT, operation, "candidate %d: %s within %g times its largest entry.",
                    found.candidate, fault_text(found), tolerance);
    }
    *out = set.release();
    return FEDOROV_OK;
}

// The set read by the parallel reader, or null when it declines.
std::unique_ptr<CandidateSet> read_in_parallel(const char *path, int ncand, int p, EntryScale scale, int threads) {
    // A file that cannot be opened counts as declined too, so the sequential reader gets to report
    // it.
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat status;
    CandidateNumbers numbers;
    // The order matters: status holds a size only once fstat has succeeded, and that size is
    // meaningful here only for a regular file.
    const bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      read_candidates_parallel(fd, static_cast<std::int64_t>(status.st_size), ncand, p, scale,
                                               threads, numbers) == ParallelRead::done;
    // Closed whether or not the read succeeded; the numbers are in memory by now.
    close(fd);
    if (!read) return nullptr;
    std::unique_ptr<CandidateSet> set = empty_set(p, scale.samples(), numbers.count);
    const std::size_t entries = static_cast<std::size_t>(packed_size(p));
    // Matrices have a fixed stride, while times vary in length and need their recorded offsets.
    // With p = 2, the third candidate's matrix starts at 6, its times at time_offset[2].
    for (std::size_t c = 0; c < numbers.count; ++c)
        lay_out(*set, c, numbers.ntps.data()[c], numbers.fisher.data() + c * entries,
                numbers.times.data() + numbers.time_offset.data()[c]);
    // As in candidate_set_to_fill, the records point into these blocks already, so their addresses
    // must survive the move.
    set->blocks = std::move(numbers);
    return set;
}

// scaled false reads the matrices as the file writes them (N unused).
int candidates_read(const char *operation, const char *path, int ncand, int p, bool scaled, int N, int threads,
                    fedorov_candidates **out) {
    // Shared by the scaled and unscaled entry points; operation is the name of the one called, for
    // the messages.
    if (path == nullptr) return fail(FEDOROV_BAD_ARGUMENT, operation, "the file name must not be NULL.");
    if (ncand < 0)
        return fail(FEDOROV_BAD_ARGUMENT, operation,
                    "ncand (number of candidates) is %d; it must be 0 (all) or more.", ncand);
    // N is checked only when it is used: the unscaled entry point passes 0, which would be refused
    // here.
    if (!parameter_count_in_range(p, operation) || (scaled && !samples_in_range(N, operation)) ||
        !threads_in_range(threads, operation))
        return FEDOROV_BAD_ARGUMENT;
    const EntryScale scale = scaled ? EntryScale::for_samples(N) : EntryScale::unscaled();
    // On one thread too: as fast as the sequential reader, and its blocks
    // grow without a second copy.
    std::unique_ptr<CandidateSet> set = read_in_parallel(path, ncand, p, scale, threads);
    // Null says only that the parallel reader gave up, not why. The sequential attempt starts
    // again from the path with an empty builder.
    if (!set) {
        // A file that the parallel reader leaves to the sequential one: a
        // stream, or a fault that the sequential reader then names.
        CandidateSetBuilder builder(p, scale);
        BuilderConsumer consumer(builder);
        if (read_candidates(path, ncand, p, consumer, ChunkedReader::default_chunk_size) < 0)
            return FEDOROV_FILE_ERROR;
        set = builder.finish();
    }
    // Both readers meet here, so a file's matrices face the same test whichever one read them. A
    // refusal is a file error, not a bad argument.
    const fedorov_matrix_fault fault = check_packed_matrices(*set, FEDOROV_MATRIX_TOLERANCE, threads);
    if (fault.kind != 0)
        return fail(FEDOROV_FILE_ERROR, nullptr,
                    "Error in candidate file [%s], candidate %d: %s within %g times its largest entry", path,
                    fault.candidate, fault_text(fault), FEDOROV_MATRIX_TOLERANCE);
    // Ties the set to the file it came from; from_file stays false when the path could not be
    // identified.
    set->file = identify_path(path);
    set->from_file = set->file.known;
    *out = set.release();
    return FEDOROV_OK;
}

}  // namespace

}  // namespace fedorov

extern "C" {

// The lambda runs inside entry_boundary, which is told what the memory is for.
FEDOROV_API int fedorov_candidates_from_memory(int ncand, int p, int N, const int *ntps, const double *times,
                                               const double *fisher, fedorov_candidates **out) {
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        // Comes first because the next statement writes through out. Clearing *out then ensures
        // that a caller finds NULL after any later failure.
        if (!fedorov::pointer_given(out, "fedorov_candidates_from_memory")) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        return fedorov::candidates_from_memory(ncand, p, N, ntps, times, fisher, out);
    });
}

FEDOROV_API int fedorov_candidates_from_arrays(int ncand, int p, int N, const int *ntps,
                                               const double *const *times, int borrow_times, const double *fisher,
                                               double tolerance, int threads, fedorov_matrix_fault *fault,
                                               fedorov_candidates **out) {
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        if (!fedorov::pointer_given(out, "fedorov_candidates_from_arrays")) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        // Cleared before any check, so that after a bad argument the caller does not read a stale
        // fault from an earlier call.
        if (fault != nullptr) *fault = fedorov::no_fault();
        return fedorov::candidates_from_arrays(ncand, p, N, ntps, times, borrow_times, fisher, tolerance, threads,
                                               fault, out);
    });
}

FEDOROV_API int fedorov_candidates_read(const char *path, int ncand, int p, int N, int threads,
                                        fedorov_candidates **out) {
    const char *operation = "fedorov_candidates_read";
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        if (!fedorov::pointer_given(out, operation)) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        return fedorov::candidates_read(operation, path, ncand, p, true, N, threads, out);
    });
}

// Keeps the matrices as the file writes them, so it takes no N; the 0 passed on in its place is
// never used.
FEDOROV_API int fedorov_candidates_read_unscaled(const char *path, int ncand, int p, int threads,
                                                 fedorov_candidates **out) {
    const char *operation = "fedorov_candidates_read_unscaled";
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        if (!fedorov::pointer_given(out, operation)) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        return fedorov::candidates_read(operation, path, ncand, p, false, 0, threads, out);
    });
}

// A NULL set reads as an empty one, here and in the accessors below, so callers need no test of
// their own.
FEDOROV_API int fedorov_candidates_count(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->count() : 0;
}

FEDOROV_API int fedorov_candidates_npar(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->npar : 0;
}

FEDOROV_API int fedorov_candidates_samples(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->samples : 0;
}

FEDOROV_API int fedorov_candidates_largest_ntps(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->largest_ntps : 0;
}

// The records still belong to the set: the pointer must not be used after fedorov_candidates_free.
FEDOROV_API const PROTOC *fedorov_candidates_records(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->data() : nullptr;
}

// NULL is allowed, as delete then does nothing. Borrowed time arrays remain the caller's to free,
// and only after the set is gone.
FEDOROV_API void fedorov_candidates_free(fedorov_candidates *cands) { delete cands; }

}  // extern "C"
