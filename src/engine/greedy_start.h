// A non-singular initial design chosen greedily from the candidates (its
// test of non-singularity: fit_for_a_start, criterion/singularity.h).
#ifndef FEDOROV_ENGINE_GREEDY_START_H
#define FEDOROV_ENGINE_GREEDY_START_H

#include <vector>

#include "fedorov.h"

namespace fedorov {

// Adds candidates one at a time, each time the one with the largest variance
// function with respect to the chosen ones plus a small ridge, until the
// chosen ones with equal frequencies are fit for a start. On success chosen
// holds their 1-based numbers (at most p(p+1)/2) and the result is
// FEDOROV_OK; otherwise FEDOROV_NO_ADDITION after a message.
int greedy_start(const PROTOC *cands, int ncand, std::vector<int> &chosen);

// initprot on 1-based candidate numbers with their frequencies.
POPROT *design_of(const PROTOC *cands, const std::vector<int> &numbers, const std::vector<double> &frequencies);

}  // namespace fedorov

#endif
