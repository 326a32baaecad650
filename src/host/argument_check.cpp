#include "host/argument_check.h"

#include <cmath>

#include "records/packed.h"
#include "report/messages.h"

namespace fedorov {

bool arguments_in_bounds(const int *dims, const int *protinit, const double *freqprot) {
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
    // N scales every matrix by N / ntps: below 1 it would shrink or flip them.
    const int N = dims[2];
    if (N < 1) {
        fedorov::emit_messagef("Invalid argument: dims[2] (number of samples N) is %d; it must be at least 1.\n",
                               N);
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
    return initial_frequencies_valid(freqprot, k, "freqprot");
}

bool initial_frequencies_valid(const double *frequencies, int k, const char *name) {
    double sum = 0.0;
    for (int i = 0; i < k; i++) {
        if (!(frequencies[i] >= 0.0) || !std::isfinite(frequencies[i])) {
            emit_messagef(
                "Invalid argument: %s[%d] (initial frequency) is %g; it must be finite and not "
                "negative.\n",
                name, i, frequencies[i]);
            return false;
        }
        sum += frequencies[i];
    }
    if (k > 0 && !(std::fabs(sum - 1.0) <= frequency_sum_tolerance)) {
        emit_messagef(
            "Invalid argument: the %d initial frequencies (%s) sum to %.17g; they must sum to 1 "
            "within %g.\n",
            k, name, sum, frequency_sum_tolerance);
        return false;
    }
    return true;
}

}  // namespace fedorov
