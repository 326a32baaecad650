// The forward step of the exchange algorithm with an explicit thread count,
// for the hosts that carry one in their run context (ajout uses the run's
// count from current_thread_count()).
#ifndef FEDOROV_EXCHANGE_ADD_PROTOCOL_H
#define FEDOROV_EXCHANGE_ADD_PROTOCOL_H

#include "fedorov.h"

namespace fedorov {

// ajout with `threads` threads for the variance scan (0: the default); the
// outcome is the same for every count.
int add_protocol(const PROTOC *cands, POPROT *pop, int ncand, int threads);

}  // namespace fedorov

#endif
