#include "host/argument_check.h"

#include "base/failure.h"
#include "base/packed.h"
#include "input/initial_design.h"

namespace fedorov {

bool arguments_in_bounds(const int *dims, const int *protinit, const double *freqprot) {
    const int ncand = dims[0];
    const int p = dims[1];
    if (ncand < 1) {
        fail(FEDOROV_BAD_ARGUMENT, nullptr, "dims[0] (number of candidates) is %d; it must be at least 1.", ncand);
        return false;
    }
    if (p < 0 || p > FEDOROV_MAX_PARAMETERS) {
        fail(FEDOROV_BAD_ARGUMENT, nullptr, "dims[1] (number of parameters) is %d; it must be from 0 to %d.", p,
             FEDOROV_MAX_PARAMETERS);
        return false;
    }
    // A design of no parameter has no frequency to optimise: p = 0 could only
    // end in the frequency optimisation's drift.
    if (p == 0) {
        fail(FEDOROV_BAD_ARGUMENT, nullptr,
             "dims[1] (number of parameters) is 0; a design needs at least 1 parameter.");
        return false;
    }
    // N scales every matrix by N / ntps: below 1 it would shrink or flip them.
    const int N = dims[2];
    if (N < 1) {
        fail(FEDOROV_BAD_ARGUMENT, nullptr, "dims[2] (number of samples N) is %d; it must be at least 1.", N);
        return false;
    }
    // The design holds p(p+1)/2 + 1 slots: the initial protocols and one free.
    const int k = protinit[0];
    const int most_protocols = packed_size(p);
    if (k < 0 || k > most_protocols) {
        fail(FEDOROV_BAD_ARGUMENT, nullptr,
             "protinit[0] (number of initial protocols) is %d; it must be from 0 to %d.", k, most_protocols);
        return false;
    }
    for (int i = 1; i <= k; i++) {
        if (protinit[i] < 1 || protinit[i] > ncand) {
            fail(FEDOROV_BAD_ARGUMENT, nullptr,
                 "protinit[%d] (initial candidate number) is %d; it must be from 1 to %d.", i, protinit[i], ncand);
            return false;
        }
    }
    return initial_frequencies_valid(freqprot, k, "freqprot");
}

}  // namespace fedorov
