// The variance function tr(M^-1 F_c) of every candidate.
#ifndef FEDOROV_REFINE_VARIANCE_SCAN_H
#define FEDOROV_REFINE_VARIANCE_SCAN_H

#include <vector>

#include "fedorov.h"

namespace fedorov::refine {

// Fills variance[c] for c < ncand from the packed inverse finv; returns the
// first candidate of largest variance. Each candidate's sum runs in packed
// order, so the figures do not depend on how the work is split.
int scan_variance(const PROTOC *cands, int ncand, int p, const std::vector<double> &finv,
                  std::vector<double> &variance);

}  // namespace fedorov::refine

#endif
