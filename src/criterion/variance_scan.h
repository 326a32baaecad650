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
void variance_scan(const PROTOC *cands, int ncand, int p, const double *finv, int threads, double *variance);

// d of the candidates index[0 .. count-1] into variance[0 .. count-1], on the
// calling thread, by the kernel of variance_scan (the same values).
void variance_of_listed(const PROTOC *cands, const int *index, int count, int p, const double *finv,
                        double *variance);

// d of candidates begin .. end-1 into variance[0 .. end-begin-1], likewise.
void variance_of_range(const PROTOC *cands, int begin, int end, int p, const double *finv, double *variance);

// The weighted sum over scenarios of the variance function, d(k) =
// sum_s weights[s] trace(F_k,s finv[s]), of candidates 0 .. ncand-1 of each
// of the scenarios sets[0 .. scenarios-1] into variance[k]: one pass over
// the candidates, each one's matrices of every scenario read in a block,
// the sum taken over s in order, so that every value is the same for every
// thread count.
void scenario_variance_scan(const PROTOC *const *sets, const double *const *finv, const double *weights,
                            int scenarios, int ncand, int p, int threads, double *variance);

struct ScanChoice {
    int candidate;  // -1: none
    double value;   // its d, or floor when none
};

// Which of equal maxima wins, and so whether a value equal to the floor counts.
enum class Ties {
    to_highest_index,  // d >= best: the forward step's rule
    to_lowest_index,   // d > best: the certificate's and the greedy start's
};

// The candidate of largest d(k) among those whose in_design flag is 0
// (in_design may be NULL: none is), starting from floor (with the forward
// step's rule, d >= floor is needed; with the other, d > floor); NaN is never
// chosen. The same choice as one sequential loop for every thread count.
ScanChoice best_candidate(const PROTOC *cands, int ncand, int p, const double *finv,
                          const unsigned char *in_design, double floor, int threads,
                          Ties rule = Ties::to_highest_index);

}  // namespace fedorov

#endif
