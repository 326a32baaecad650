// The initial population protocol: copies of the host's chosen candidates.
#include "fedorov.h"
#include "records/owners.h"
#include "records/packed.h"

extern "C" {

FEDOROV_API POPROT *initprot(const PROTOC *cands, const int *protinit, const double *freqprot) {
    const int p = cands[0].npar;
    // k is the host's; a negative one means no protocol, and a k above the
    // usual capacity still gets a slot for each protocol plus a free one for
    // the first addition.
    const int k = protinit[0] > 0 ? protinit[0] : 0;
    const int usual_capacity = fedorov::packed_size(p) + 1;
    const int nmax = k < usual_capacity ? usual_capacity : k + 1;
    // Owned until complete: a slot whose arrays cannot be had inside an entry
    // point unwinds through here, and the slots filled so far go with it
    // (those not yet given arrays hold none).
    fedorov::OwnedDesign owner(POPROT_alloc(k, p, nmax));
    POPROT *pop = owner.get();
    for (int i = 0; i < k; ++i) {
        const PROTOC &candidate = cands[protinit[i + 1] - 1];
        pop->freq[i] = freqprot[i];
        pop->num[i] = protinit[i + 1] - 1;
        PROTOC_alloc(&pop->pind[i], candidate.ntps, candidate.npar);
        PROTOC_copy(&candidate, &pop->pind[i]);
    }
    return owner.release();
}

}  // extern "C"
