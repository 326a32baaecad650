// Predicted precision of the estimates: the covariance matrix M^-1 of a
// design's Fisher matrix M (the Cramer-Rao bound), standard errors and
// relative standard errors.
#include <cmath>
#include <vector>

#include "base/boundary.h"
#include "base/packed.h"
#include "criterion/cholesky.h"
#include "fedorov.h"

namespace fedorov {
namespace {

constexpr const char *operation = "fedorov_precision";

int predicted_precision(int p, const double *fisher, const double *values, double *covariance, double *se,
                        double *rse) {
    if (p < 1 || p > FEDOROV_MAX_PARAMETERS)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "p (number of parameters) is %d; it must be from 1 to %d.", p,
                    FEDOROV_MAX_PARAMETERS);
    if (fisher == nullptr || covariance == nullptr || se == nullptr)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "fisher, covariance and se must not be NULL.");
    const int entries = packed_size(p);
    for (int e = 0; e < entries; e++)
        if (!std::isfinite(fisher[e]))
            return fail(FEDOROV_BAD_ARGUMENT, operation,
                        "Fisher matrix entry %d (packed) is %g; it must be finite.", e + 1, fisher[e]);
    std::vector<double> factor;
    if (!cholesky_factor(fisher, p, factor))
        return fail(FEDOROV_NO_ADDITION, operation,
                    "the Fisher matrix is singular (not positive definite): the design does not identify every "
                    "parameter");
    const std::vector<double> inverse = cholesky_inverse(factor, p);
    for (int e = 0; e < entries; e++) covariance[e] = inverse[e];
    for (int i = 0; i < p; i++) {
        se[i] = std::sqrt(inverse[packed_index(i, i)]);
        if (values != nullptr && rse != nullptr)
            rse[i] = values[i] != 0.0 ? 100.0 * se[i] / std::fabs(values[i]) : HUGE_VAL;
    }
    return FEDOROV_OK;
}

}  // namespace
}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_precision(int p, const double *fisher, const double *values, double *covariance,
                                  double *se, double *rse) {
    return fedorov::entry_boundary("memory for the factor of the Fisher matrix", [&] {
        return fedorov::predicted_precision(p, fisher, values, covariance, se, rse);
    });
}

}  // extern "C"
