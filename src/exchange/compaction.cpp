// Drops the protocols left at zero frequency and closes the gaps, keeping the
// order of the others. Frequencies are not rescaled.
#include "base/boundary.h"
#include "exchange/steps.h"
#include "exchange/thresholds.h"
#include "records/records.h"

namespace fedorov {

void compact_design(POPROT *pop) {
    const int n = pop->np;
    int shift = 0;
    int remaining = n;
    for (int i = 0; i < n; i++) {
        if (pop->freq[i] < zero_frequency) {
            shift++;
            remaining--;
        } else if (shift > 0) {
            // Slot t holds a dropped protocol or one already moved further
            // down: its arrays are no longer needed.
            const int t = i - shift;
            pop->freq[t] = pop->freq[i];
            pop->num[t] = pop->num[i];
            PROTOC_destroy(&pop->pind[t]);
            allocate_protocol(&pop->pind[t], pop->pind[i].ntps, pop->pind[i].npar);
            PROTOC_copy(&pop->pind[i], &pop->pind[t]);
        }
    }
    for (int i = remaining; i < n; i++) PROTOC_destroy(&pop->pind[i]);
    pop->np = remaining;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void tassement(POPROT *pop) {
    fedorov::record_operation("work storage of tassement", [&] { fedorov::compact_design(pop); });
}

}  // extern "C"
