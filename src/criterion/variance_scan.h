// The variance function d(k) = trace(F_k finv) over every candidate, split
// across threads. Each candidate's sum keeps the order of
// fedorov::variance_function, so every value is bit for bit the one it
// gives; several candidates are summed side by side only to overlap their
// chains of additions.
#ifndef FEDOROV_CRITERION_VARIANCE_SCAN_H
#define FEDOROV_CRITERION_VARIANCE_SCAN_H

#include "fedorov.h"

namespace fedorov {

// d(k) of candidates 0 .. ncand-1 (p parameters each) against the packed
// inverse finv, into variance[k].
void variance_scan(const PROTOC *cands, int ncand, int p, const double *finv, int threads,
                   double *variance);

struct scan_choice {
    int candidate;  // -1: none
    double value;   // its d, or floor when none
};

// The candidate that the forward step adds: the largest d(k) >= floor among
// the candidates whose in_design flag is 0 (in_design may be NULL: none is),
// ties to the highest index, NaN never chosen. The same choice as the
// sequential loop for every thread count.
scan_choice best_candidate(const PROTOC *cands, int ncand, int p, const double *finv,
                           const unsigned char *in_design, double floor, int threads);

}  // namespace fedorov

#endif
