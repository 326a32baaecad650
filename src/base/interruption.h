// The host's question "stop now?" (fedorov_options.interrupt), asked from
// inside the long steps of a call: the greedy start, the candidate scans,
// the factorisation and inversion of a design's matrix. Between records the
// progress callback is asked as well; inside a step only this is.
#ifndef FEDOROV_BASE_INTERRUPTION_H
#define FEDOROV_BASE_INTERRUPTION_H

#include "fedorov.h"

namespace fedorov {

// While it lives, interrupt_point on this thread asks check(context). A null
// check asks nothing (and keeps an outer scope's). Scopes nest.
class InterruptScope {
public:
    InterruptScope(fedorov_interrupt_check check, void *context);
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    fedorov_interrupt_check saved_check_;
    void *saved_context_;
    double saved_work_;
};

// Counts work (multiply-adds, roughly) done on this thread; once a few
// million have been done since the host was last asked, asks it, and when
// it says stop raises FEDOROV_INTERRUPTED after the message "Optimisation
// interrupted by the interrupt check". Nothing without a scope. Only where a
// failure may be raised: never inside the parts of a split.
void interrupt_point(double work);

}  // namespace fedorov

#endif
