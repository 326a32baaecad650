// The variance function tr(M^-1 F_c) of every candidate.
#ifndef FEDOROV_REFINE_VARIANCE_SCAN_H
#define FEDOROV_REFINE_VARIANCE_SCAN_H

#include <vector>

#include "fedorov.h"

namespace fedorov::refine {

// Fills variance[c] for c < ncand from the packed inverse finv, over threads
// threads (the library's parallel scan: every value is the same for every
// thread count); returns the first candidate of largest variance.
int scan_variance(const PROTOC *cands, int ncand, int p, const std::vector<double> &finv, int threads,
                  std::vector<double> &variance);

}  // namespace fedorov::refine

#endif
