#include "host/argument_check.h"

#include "records/packed.h"
#include "report/messages.h"

namespace fedorov {

bool arguments_in_bounds(const int *dims, const int *protinit) {
    const int ncand = dims[0];
    const int p = dims[1];
    if (ncand < 1) {
        fedorov::emit_messagef(
            "Invalid argument: dims[0] (number of candidates) is %d; it must be at "
            "least 1.\n",
            ncand);
        return false;
    }
    if (p < 0 || p > largest_parameter_count) {
        fedorov::emit_messagef(
            "Invalid argument: dims[1] (number of parameters) is %d; it must be from 0 "
            "to %d.\n",
            p, largest_parameter_count);
        return false;
    }
    // The design holds p(p+1)/2 + 1 slots: the initial protocols and one free.
    const int k = protinit[0];
    const int most_protocols = packed_size(p);
    if (k < 0 || k > most_protocols) {
        fedorov::emit_messagef(
            "Invalid argument: protinit[0] (number of initial protocols) is %d; it must "
            "be from 0 to %d.\n",
            k, most_protocols);
        return false;
    }
    for (int i = 1; i <= k; i++) {
        if (protinit[i] < 1 || protinit[i] > ncand) {
            fedorov::emit_messagef(
                "Invalid argument: protinit[%d] (initial candidate number) is %d; it "
                "must be from 1 to %d.\n",
                i, protinit[i], ncand);
            return false;
        }
    }
    return true;
}

}  // namespace fedorov
