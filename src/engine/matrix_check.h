// The checks of the candidates' matrices that every route into a candidate
// set applies: each matrix positive semi-definite within a tolerance times
// its largest absolute entry (and, where both triangles are given, finite and
// symmetric within the same tolerance). Candidates are checked two at a time,
// side by side in vector registers, split over threads; the fault reported is
// the first in candidate order whatever the thread count.
#ifndef FEDOROV_ENGINE_MATRIX_CHECK_H
#define FEDOROV_ENGINE_MATRIX_CHECK_H

#include <cstddef>

#include "engine/candidate_set.h"
#include "fedorov.h"

namespace fedorov {

// No fault: kind 0.
inline fedorov_matrix_fault no_fault() { return fedorov_matrix_fault{0, 0, 0, 0}; }

// The count matrices of blocks (ncand full p x p matrices, candidate c's at
// blocks + c p^2, entry (i, j) of the kept matrix at i p + j for j <= i, the
// other triangle at j p + i) checked finite, symmetric and positive
// semi-definite within relative times their largest |entry|, and written
// into the set's records (made by candidate_set_to_fill), scaled by N / ntps.
// The first fault in candidate order; row and column name the entry of the
// block (1-based, entry (row, column) at (row - 1) + (column - 1) p: R's
// matrix [row, column]) for a fault that has one.
fedorov_matrix_fault check_and_store_blocks(const double *blocks, int p, int N, double relative, int threads,
                                            CandidateSet &set);

// The set's packed matrices checked positive semi-definite within relative
// times their largest |entry|: the first fault. Their entries were finite as
// read; one that the scaling made infinite is left to the start of a run,
// which refuses its design, as FedorovInit_R's does.
fedorov_matrix_fault check_packed_matrices(const CandidateSet &set, double relative, int threads);

// The same on count records of p parameters (FedorovInit_R's candidates).
fedorov_matrix_fault check_packed_matrices(const PROTOC *records, std::size_t count, int p, double relative,
                                           int threads);

}  // namespace fedorov

#endif
