// The steps of the exchange algorithm for the library's own code: ajout,
// project_grad, doptimal, tassement, takeout_k and optim_lambda without their
// doors, so that a failure inside them (a failed allocation) raises to the
// boundary of the operation that the host called.
#ifndef FEDOROV_EXCHANGE_STEPS_H
#define FEDOROV_EXCHANGE_STEPS_H

#include "fedorov.h"

namespace fedorov {

class PrunedScan;

// ajout with `threads` threads for the variance scan (0: the default); the
// outcome is the same for every count. With `pruning` (one run's state, see
// criterion/pruned_scan.h) the scan reads only the candidates that could be
// chosen: the same outcome.
int add_protocol(const PROTOC *cands, POPROT *pop, int ncand, int threads, PrunedScan *pruning = nullptr);

// project_grad.
int frequency_gradient(POPROT *pop, const PROTOC *cands, double *grad, int entering, double *maxabs, int nzero);

// doptimal.
int optimise_frequencies(POPROT *pop, const PROTOC *cands);

// tassement.
void compact_design(POPROT *pop);

// takeout_k: the first slot at zero frequency whose variance function
// exceeds p, after a fresh evaluation; lowers *nzero for it. -1 when none.
int find_reentering(POPROT *pop, const PROTOC *cands, int *nzero);

// optim_lambda: tries freq = dir * (lambda f) + base for f = 1/2, 1/4, ...
// until the criterion beats *best (0 when by more than the relative
// tolerance on ref, else 1) or the largest change lambda f scale is too
// small (freq reset to base; 1).
int halve_step(POPROT *pop, const double *dir, double *base, double *best, double lambda, double ref,
               double scale);

}  // namespace fedorov

#endif
