// A non-singular initial design chosen greedily from the candidates, and the
// numerical test of non-singularity it relies on.
#ifndef FEDOROV_ENGINE_GREEDY_START_H
#define FEDOROV_ENGINE_GREEDY_START_H

#include <vector>

#include "fedorov.h"

namespace fedorov {

// Whether the design is numerically non-singular: no row of zeros, a positive
// finite determinant and every variance inflation factor F_ii (F^-1)_ii
// between 0.5 and 1e10. Evaluates the design.
bool is_nonsingular(POPROT *pop);

// Adds candidates one at a time, each time the one with the largest variance
// function with respect to the chosen ones plus a small ridge, until the
// chosen ones with equal frequencies are non-singular. On success chosen
// holds their 1-based numbers (at most p(p+1)/2) and the result is
// FEDOROV_OK; otherwise FEDOROV_NO_ADDITION after a message.
int greedy_start(const PROTOC *cands, int ncand, std::vector<int> &chosen);

// initprot on 1-based candidate numbers with their frequencies.
POPROT *design_of(const PROTOC *cands, const std::vector<int> &numbers, const std::vector<double> &frequencies);

}  // namespace fedorov

#endif
