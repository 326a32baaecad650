#include "exact/efficient_rounding.h"

#include <cmath>
#include <new>

#include "fedorov.h"
#include "report/messages.h"

namespace fedorov {

std::vector<int> efficient_rounding(const std::vector<double> &weights, int n) {
    const int l = static_cast<int>(weights.size());
    const double multiplier = static_cast<double>(n) - 0.5 * l;
    std::vector<int> counts(weights.size());
    long long total = 0;
    for (int i = 0; i < l; i++) {
        // At most n: (n - l/2) w_i < n for weights summing to 1.
        counts[i] = static_cast<int>(std::ceil(multiplier * weights[i]));
        if (counts[i] < 0) counts[i] = 0;
        total += counts[i];
    }
    while (total < n) {
        int best = 0;
        for (int i = 1; i < l; i++)
            if (counts[i] / weights[i] < counts[best] / weights[best]) best = i;
        counts[best]++;
        total++;
    }
    while (total > n) {
        int best = 0;
        for (int i = 1; i < l; i++)
            if ((counts[i] - 1) / weights[i] > (counts[best] - 1) / weights[best]) best = i;
        counts[best]--;
        total--;
    }
    return counts;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_efficient_rounding(int nprot, const double *weights, int n, int *counts) {
    using fedorov::emit_messagef;
    if (nprot < 1 || weights == nullptr || counts == nullptr) {
        emit_messagef(
            "fedorov_efficient_rounding: nprot = %d: needs at least one weight and room for the counts\n", nprot);
        return FEDOROV_BAD_ARGUMENT;
    }
    if (n < 1) {
        emit_messagef("fedorov_efficient_rounding: n = %d: the number of subjects must be at least 1\n", n);
        return FEDOROV_BAD_ARGUMENT;
    }
    double sum = 0.0;
    for (int i = 0; i < nprot; i++) {
        if (!(weights[i] > 0.0) || !std::isfinite(weights[i])) {
            emit_messagef(
                "fedorov_efficient_rounding: weight %d is %g: every weight must be positive and finite\n", i + 1,
                weights[i]);
            return FEDOROV_BAD_ARGUMENT;
        }
        sum += weights[i];
    }
    if (std::fabs(sum - 1.0) > 1e-6) {
        emit_messagef("fedorov_efficient_rounding: the weights sum to %.17g, not 1\n", sum);
        return FEDOROV_BAD_ARGUMENT;
    }
    try {
        const std::vector<int> rounded =
            fedorov::efficient_rounding(std::vector<double>(weights, weights + nprot), n);
        for (int i = 0; i < nprot; i++) counts[i] = rounded[i];
    } catch (const std::bad_alloc &) {
        emit_messagef("fedorov_efficient_rounding: out of memory for %d weights\n", nprot);
        return FEDOROV_OUT_OF_MEMORY;
    }
    return FEDOROV_OK;
}

}  // extern "C"
