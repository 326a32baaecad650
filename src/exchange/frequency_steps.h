// Steps of the frequency optimisation that are also exported on their own
// (takeout_k, optim_lambda); doptimal calls these directly.
#ifndef FEDOROV_EXCHANGE_FREQUENCY_STEPS_H
#define FEDOROV_EXCHANGE_FREQUENCY_STEPS_H

#include "fedorov.h"

namespace fedorov {

// The first slot at zero frequency whose variance function exceeds p, after a
// fresh evaluation; lowers *nzero for it. -1 when none.
int find_reentering(POPROT *pop, const PROTOC *cands, int *nzero);

// Tries freq = dir * (lambda f) + base for f = 1/2, 1/4, ... until the
// criterion beats *best (0 when by more than the relative tolerance on ref,
// else 1) or the largest change lambda f scale is too small (freq reset to
// base; 1).
int halve_step(POPROT *pop, const double *dir, double *base, double *best, double lambda, double ref,
               double scale);

}  // namespace fedorov

#endif
