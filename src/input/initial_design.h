// The initial population protocol and the checks of its frequencies, for the
// library's own code.
#ifndef FEDOROV_INPUT_INITIAL_DESIGN_H
#define FEDOROV_INPUT_INITIAL_DESIGN_H

#include "fedorov.h"

namespace fedorov {

// initprot without its door: a failed allocation raises to the boundary of
// the operation that the host called.
POPROT *build_initial_design(const PROTOC *cands, const int *protinit, const double *freqprot);

// True when the k frequencies are finite, not negative and sum (in order) to
// 1 within FEDOROV_FREQUENCY_TOLERANCE: the exchange steps keep the sum,
// which must be 1. Otherwise one message naming the array (name, e.g.
// "freqprot") and the first offending entry or the sum.
bool initial_frequencies_valid(const double *frequencies, int k, const char *name);

}  // namespace fedorov

#endif
