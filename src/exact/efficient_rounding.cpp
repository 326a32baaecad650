#include "exact/efficient_rounding.h"

#include <cmath>

#include "base/boundary.h"
#include "fedorov.h"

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

namespace {

constexpr const char *operation = "fedorov_efficient_rounding";

int round_weights(int nprot, const double *weights, int n, int *counts) {
    if (nprot < 1 || weights == nullptr || counts == nullptr)
        return fail(FEDOROV_BAD_ARGUMENT, operation,
                    "nprot is %d; it needs at least one weight, and weights and counts must not be NULL.", nprot);
    if (n < 1)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "n (number of subjects) is %d; it must be at least 1.", n);
    double sum = 0.0;
    for (int i = 0; i < nprot; i++) {
        if (!(weights[i] > 0.0) || !std::isfinite(weights[i]))
            return fail(FEDOROV_BAD_ARGUMENT, operation, "weights[%d] is %g; it must be positive and finite.", i,
                        weights[i]);
        sum += weights[i];
    }
    if (std::fabs(sum - 1.0) > FEDOROV_FREQUENCY_TOLERANCE)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "the weights sum to %.17g; they must sum to 1 within %g.",
                    sum, FEDOROV_FREQUENCY_TOLERANCE);
    const std::vector<int> rounded = efficient_rounding(std::vector<double>(weights, weights + nprot), n);
    for (int i = 0; i < nprot; i++) counts[i] = rounded[i];
    return FEDOROV_OK;
}

}  // namespace
}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_efficient_rounding(int nprot, const double *weights, int n, int *counts) {
    return fedorov::entry_boundary("memory for the weights",
                                   [&] { return fedorov::round_weights(nprot, weights, n, counts); });
}

}  // extern "C"
