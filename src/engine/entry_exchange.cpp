#include "engine/entry_exchange.h"

#include "base/messages.h"
#include "base/status.h"
#include "criterion/singularity.h"

namespace fedorov {

int run_entry_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer) {
    ExchangeRules rules;
    rules.refuse_singular = true;
    rules.refuse_drift = true;
    const int status = run_exchange(cands, pop, ncand, observer, rules);
    if (const char *message = closing_message(status)) emit_message(message);
    // A singular outcome whose cause is the matrices' scale says so.
    if (status == FEDOROV_NO_ADDITION) explain_determinant_range(cands, ncand);
    return status;
}

}  // namespace fedorov
