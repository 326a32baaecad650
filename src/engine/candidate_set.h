// The candidate set behind the opaque fedorov_candidates: every record's
// sampling times and packed Fisher entries live in one block (the arena, or
// the blocks of the parallel reader), and the PROTOC records point into it,
// so a scan over the candidates walks one allocation. A set is built by
// CandidateSetBuilder, which the sequential file reader and the memory route
// feed, or laid out at once in blocks by the parallel reader or
// candidate_set_to_fill.
#ifndef FEDOROV_ENGINE_CANDIDATE_SET_H
#define FEDOROV_ENGINE_CANDIDATE_SET_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "fedorov.h"
#include "input/candidate_grammar.h"
#include "input/file_identity.h"
#include "input/parallel_reader.h"

struct fedorov_candidates {
    int npar = 0;
    int samples = 0;  // N, by which the matrices were scaled; 0: unscaled
    int largest_ntps = 0;
    std::vector<double> arena;  // per candidate: packed Fisher, then times
    // Or, from the parallel reader: every packed matrix, then every time.
    fedorov::CandidateNumbers blocks;
    std::vector<PROTOC> records;  // point into arena or blocks
    // The file the set was read from, so that no results file overwrites it.
    bool from_file = false;
    fedorov::FileIdentity file;
    // A set of fedorov_candidates_with_cost: each matrix scaled by budget /
    // costs[c]. Empty costs: scaled by samples / ntps.
    double budget = 0.0;
    std::vector<double> costs;

    int count() const { return static_cast<int>(records.size()); }
    const PROTOC *data() const { return records.data(); }
    bool costed() const { return !costs.empty(); }
    // Read with fedorov_candidates_read_unscaled: the matrices as the file
    // writes them, scaled by nothing.
    bool unscaled() const { return !costed() && samples < 1; }
    // The budget the matrices are scaled by, and what one subject of
    // candidate c (0-based) costs in that scaling.
    double scale_budget() const { return costed() ? budget : static_cast<double>(samples); }
    double cost(int c) const { return costed() ? costs[c] : static_cast<double>(records[c].ntps); }
};

namespace fedorov {

using CandidateSet = ::fedorov_candidates;

// Appends candidates in order and hands the set over once. Every matrix
// entry enters by the scale (input/candidate_grammar.h), as every reader
// enters it.
class CandidateSetBuilder {
public:
    CandidateSetBuilder(int p, EntryScale scale);

    // Room for candidates with times sampling times in all, when known.
    void reserve(std::size_t candidates, std::size_t times);

    // One candidate: ntps >= 1 times, and its p(p+1)/2 lower-triangle
    // entries, unscaled, in packed order.
    void add(int ntps, const double *times, const double *lower_triangle);

    int count() const { return static_cast<int>(ntps_.size()); }

    // The set, its records pointing into the arena. The builder is empty after.
    std::unique_ptr<CandidateSet> finish();

private:
    int p_;
    EntryScale scale_;
    std::vector<double> arena_;
    std::vector<int> ntps_;
};

// A set of count candidates whose packed matrices are laid out as the
// parallel reader lays them out but not yet written, and whose records'
// times point at times[c] (ntps[c] of them): borrowed (which the caller
// keeps unchanged as long as the set lives), or copied into the set's blocks
// when borrow is false. For a caller that writes each matrix in place,
// several at once (check_and_store_blocks).
std::unique_ptr<CandidateSet> candidate_set_to_fill(int p, int N, const int *ntps, const double *const *times,
                                                    std::size_t count, bool borrow);

}  // namespace fedorov

#endif
