#include "engine/candidate_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/boundary.h"
#include "base/packed.h"
#include "criterion/semidefinite.h"
#include "input/candidate_file.h"
#include "input/chunked_reader.h"
#include "input/parallel_reader.h"

namespace fedorov {

CandidateSetBuilder::CandidateSetBuilder(int p, int N) : p_(p), samples_(N) {}

void CandidateSetBuilder::reserve(std::size_t candidates, std::size_t times) {
    arena_.reserve(candidates * static_cast<std::size_t>(packed_size(p_)) + times);
    ntps_.reserve(candidates);
}

void CandidateSetBuilder::add(int ntps, const double *times, const double *lower_triangle) {
    const std::size_t entries = static_cast<std::size_t>(packed_size(p_));
    const std::size_t start = arena_.size();
    arena_.resize(start + entries + static_cast<std::size_t>(ntps));
    double *fisher = arena_.data() + start;
    const double subjects = static_cast<double>(samples_);
    const double samples = static_cast<double>(ntps);
    for (std::size_t k = 0; k < entries; ++k)
        fisher[k] = scaled_fisher_entry(subjects, lower_triangle[k], samples);
    std::memcpy(fisher + entries, times, sizeof(double) * static_cast<std::size_t>(ntps));
    ntps_.push_back(ntps);
    if (ntps > largest_ntps_) largest_ntps_ = ntps;
}

std::unique_ptr<CandidateSet> CandidateSetBuilder::finish() {
    auto set = std::make_unique<CandidateSet>();
    set->npar = p_;
    set->samples = samples_;
    set->largest_ntps = largest_ntps_;
    set->arena = std::move(arena_);
    set->records.resize(ntps_.size());
    const std::size_t entries = static_cast<std::size_t>(packed_size(p_));
    double *next = set->arena.data();
    for (std::size_t c = 0; c < ntps_.size(); ++c) {
        PROTOC &record = set->records[c];
        record.npar = p_;
        record.ntps = ntps_[c];
        record.fisher = next;
        record.tps = next + entries;
        next += entries + static_cast<std::size_t>(ntps_[c]);
    }
    arena_.clear();
    ntps_.clear();
    largest_ntps_ = 0;
    return set;
}

namespace {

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

class BuilderConsumer : public CandidateConsumer {
public:
    explicit BuilderConsumer(CandidateSetBuilder &builder) : builder_(builder) {}
    void add(int ntps, const double *times, const double *lower_triangle) override {
        builder_.add(ntps, times, lower_triangle);
    }

private:
    CandidateSetBuilder &builder_;
};

int candidates_from_memory(int ncand, int p, int N, const int *ntps, const double *times, const double *fisher,
                           fedorov_candidates **out) {
    const char *operation = "fedorov_candidates_from_memory";
    if (ncand < 1)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "ncand (number of candidates) is %d; it must be at least 1.",
                    ncand);
    if (!parameter_count_in_range(p, operation) || !samples_in_range(N, operation)) return FEDOROV_BAD_ARGUMENT;
    if (ntps == nullptr || times == nullptr || fisher == nullptr)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "ntps, times and fisher must not be NULL.");
    std::size_t total_times = 0;
    for (int c = 0; c < ncand; ++c) {
        if (ntps[c] < 1)
            return fail(FEDOROV_BAD_ARGUMENT, operation,
                        "candidate %d: ntps (number of sampling times) is %d; it must be at least 1.", c + 1,
                        ntps[c]);
        total_times += static_cast<std::size_t>(ntps[c]);
    }
    const std::size_t order = static_cast<std::size_t>(p);
    CandidateSetBuilder builder(p, N);
    builder.reserve(static_cast<std::size_t>(ncand), total_times);
    std::vector<double> lower_triangle(static_cast<std::size_t>(packed_size(p)));
    const double *candidate_times = times;
    for (int c = 0; c < ncand; ++c) {
        const double *full = fisher + static_cast<std::size_t>(c) * order * order;
        double *stored = lower_triangle.data();
        for (std::size_t i = 0; i < order; ++i) {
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
    // Kept as it is: the operations on the set take any symmetric matrices,
    // while every run on it refuses them (set_refused).
    set->not_semidefinite = first_not_semidefinite(set->data(), set->count());
    *out = set.release();
    return FEDOROV_OK;
}

// The set read by the parallel reader, or null when it declines.
std::unique_ptr<CandidateSet> read_in_parallel(const char *path, int ncand, int p, int N, int threads) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat status;
    candidate_numbers numbers;
    const bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      read_candidates_parallel(fd, static_cast<std::int64_t>(status.st_size), ncand, p, N, threads,
                                               numbers) == parallel_read::done;
    close(fd);
    if (!read) return nullptr;
    auto set = std::make_unique<CandidateSet>();
    set->npar = p;
    set->samples = N;
    set->records.resize(numbers.count);
    const std::size_t entries = static_cast<std::size_t>(packed_size(p));
    for (std::size_t c = 0; c < numbers.count; ++c) {
        PROTOC &record = set->records[c];
        record.npar = p;
        record.ntps = numbers.ntps.data()[c];
        record.fisher = numbers.fisher.data() + c * entries;
        record.tps = numbers.times.data() + numbers.time_offset.data()[c];
        if (record.ntps > set->largest_ntps) set->largest_ntps = record.ntps;
    }
    set->blocks = std::move(numbers);
    return set;
}

int candidates_read(const char *path, int ncand, int p, int N, int threads, fedorov_candidates **out) {
    const char *operation = "fedorov_candidates_read";
    if (path == nullptr) return fail(FEDOROV_BAD_ARGUMENT, operation, "the file name must not be NULL.");
    if (ncand < 0)
        return fail(FEDOROV_BAD_ARGUMENT, operation,
                    "ncand (number of candidates) is %d; it must be 0 (all) or more.", ncand);
    if (!parameter_count_in_range(p, operation) || !samples_in_range(N, operation)) return FEDOROV_BAD_ARGUMENT;
    if (threads < 0)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "threads is %d; it must be 0 (default) or more.", threads);
    std::unique_ptr<CandidateSet> set;
    // On one thread too: as fast as the sequential reader, and its blocks
    // grow without a second copy.
    set = read_in_parallel(path, ncand, p, N, threads);
    if (!set) {
        // A file that the parallel reader leaves to the sequential one: a
        // stream, or a fault that the sequential reader then names.
        CandidateSetBuilder builder(p, N);
        BuilderConsumer consumer(builder);
        if (read_candidates(path, ncand, p, consumer, chunked_reader::default_chunk_size) < 0)
            return FEDOROV_FILE_ERROR;
        set = builder.finish();
    }
    const int indefinite = first_not_semidefinite(set->data(), set->count());
    if (indefinite >= 0) return refuse_not_semidefinite(path, indefinite);
    set->file = identify_path(path);
    set->from_file = set->file.known;
    *out = set.release();
    return FEDOROV_OK;
}

}  // namespace

std::unique_ptr<CandidateSet> candidate_set_to_fill(int p, int N, const int *ntps, const double *const *times,
                                                    std::size_t count) {
    const std::size_t entries = static_cast<std::size_t>(packed_size(p));
    candidate_numbers numbers;
    if (count > SIZE_MAX / entries || !numbers.fisher.reserve(count * entries)) return nullptr;
    numbers.fisher.grow_by(count * entries);
    numbers.count = count;
    auto set = std::make_unique<CandidateSet>();
    set->npar = p;
    set->samples = N;
    set->records.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
        PROTOC &record = set->records[c];
        record.npar = p;
        record.ntps = ntps[c];
        record.fisher = numbers.fisher.data() + c * entries;
        // A set is never written through its records.
        record.tps = const_cast<double *>(times[c]);
        if (record.ntps > set->largest_ntps) set->largest_ntps = record.ntps;
    }
    set->blocks = std::move(numbers);
    return set;
}

bool set_refused(const CandidateSet &cands, const char *operation) {
    if (cands.not_semidefinite < 0) return false;
    fail(FEDOROV_BAD_ARGUMENT, operation,
         "candidate %d: the matrix is not positive semi-definite (within %g times its largest entry); a Fisher "
         "information matrix always is.",
         cands.not_semidefinite + 1, semidefinite_tolerance);
    return true;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_candidates_from_memory(int ncand, int p, int N, const int *ntps, const double *times,
                                               const double *fisher, fedorov_candidates **out) {
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        if (!fedorov::pointer_given(out, "fedorov_candidates_from_memory")) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        return fedorov::candidates_from_memory(ncand, p, N, ntps, times, fisher, out);
    });
}

FEDOROV_API int fedorov_candidates_read(const char *path, int ncand, int p, int N, int threads,
                                        fedorov_candidates **out) {
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        if (!fedorov::pointer_given(out, "fedorov_candidates_read")) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        return fedorov::candidates_read(path, ncand, p, N, threads, out);
    });
}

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

FEDOROV_API const PROTOC *fedorov_candidates_records(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->data() : nullptr;
}

FEDOROV_API void fedorov_candidates_free(fedorov_candidates *cands) { delete cands; }

}  // extern "C"
