// The exchange loop as every entry point runs it (FedorovInit_R and
// fedorov_optimise): with the entry points' rules and closing message.
#ifndef FEDOROV_ENGINE_ENTRY_EXCHANGE_H
#define FEDOROV_ENGINE_ENTRY_EXCHANGE_H

#include "exchange/exchange_run.h"
#include "fedorov.h"

namespace fedorov {

// run_exchange on pop with the rules of the entry points (a singular start
// and a drifted sum of frequencies refused, see ExchangeRules); a run that
// ends with FEDOROV_TOO_MANY, FEDOROV_NO_ADDITION or FEDOROV_NO_CONVERGENCE
// then sends the entry points' closing message for its status. Returns the
// run's status.
int run_entry_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer);

}  // namespace fedorov

#endif
