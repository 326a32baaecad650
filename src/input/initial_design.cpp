// The initial population protocol: copies of the host's chosen candidates.
#include "input/initial_design.h"

#include <cmath>

#include "base/boundary.h"
#include "base/packed.h"
#include "records/owners.h"
#include "records/records.h"

namespace fedorov {

POPROT *build_initial_design(const PROTOC *cands, const int *protinit, const double *freqprot) {
    const int p = cands[0].npar;
    // k is the host's; a negative one means no protocol, and a k above the
    // usual capacity still gets a slot for each protocol plus a free one for
    // the first addition.
    const int k = protinit[0] > 0 ? protinit[0] : 0;
    const int usual_capacity = packed_size(p) + 1;
    const int nmax = k < usual_capacity ? usual_capacity : k + 1;
    // Owned until complete: a slot whose arrays cannot be had unwinds through
    // here, and the slots filled so far go with it (those not yet given
    // arrays hold none).
    OwnedDesign owner(allocate_design(k, p, nmax));
    POPROT *pop = owner.get();
    for (int i = 0; i < k; ++i) {
        const PROTOC &candidate = cands[protinit[i + 1] - 1];
        pop->freq[i] = freqprot[i];
        pop->num[i] = protinit[i + 1] - 1;
        allocate_protocol(&pop->pind[i], candidate.ntps, candidate.npar);
        PROTOC_copy(&candidate, &pop->pind[i]);
    }
    return owner.release();
}

bool initial_frequencies_valid(const double *frequencies, int k, const char *name) {
    double sum = 0.0;
    for (int i = 0; i < k; i++) {
        if (!(frequencies[i] >= 0.0) || !std::isfinite(frequencies[i])) {
            fail(FEDOROV_BAD_ARGUMENT, nullptr,
                 "%s[%d] (initial frequency) is %g; it must be finite and not negative.", name, i, frequencies[i]);
            return false;
        }
        sum += frequencies[i];
    }
    if (k > 0 && !(std::fabs(sum - 1.0) <= FEDOROV_FREQUENCY_TOLERANCE)) {
        fail(FEDOROV_BAD_ARGUMENT, nullptr,
             "the %d initial frequencies (%s) sum to %.17g; they must sum to 1 within %g.", k, name, sum,
             FEDOROV_FREQUENCY_TOLERANCE);
        return false;
    }
    return true;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API POPROT *initprot(const PROTOC *cands, const int *protinit, const double *freqprot) {
    return fedorov::record_operation("work storage of initprot",
                                     [&] { return fedorov::build_initial_design(cands, protinit, freqprot); });
}

}  // extern "C"
