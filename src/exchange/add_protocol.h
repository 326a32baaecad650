// The forward step of the exchange algorithm with an explicit thread count,
// for the hosts that carry one in their run context (ajout uses the run's
// count from current_thread_count()).
#ifndef FEDOROV_EXCHANGE_ADD_PROTOCOL_H
#define FEDOROV_EXCHANGE_ADD_PROTOCOL_H

#include "fedorov.h"

namespace fedorov {

class PrunedScan;

// ajout with `threads` threads for the variance scan (0: the default); the
// outcome is the same for every count. With `pruning` (one run's state, see
// criterion/pruned_scan.h) the scan reads only the candidates that could be
// chosen: the same outcome.
int add_protocol(const PROTOC *cands, POPROT *pop, int ncand, int threads, PrunedScan *pruning = nullptr);

}  // namespace fedorov

#endif
