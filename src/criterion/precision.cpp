// Predicted precision of the estimates: the covariance matrix M^-1 of a
// design's Fisher matrix M (the Cramer-Rao bound), standard errors and
// relative standard errors.
#include <cmath>
#include <new>
#include <vector>

#include "criterion/cholesky.h"
#include "fedorov.h"
#include "records/packed.h"
#include "report/messages.h"

using fedorov::emit_message;
using fedorov::emit_messagef;
using fedorov::packed_index;
using fedorov::packed_size;

namespace {

int predicted_precision(int p, const double *fisher, const double *values, double *covariance, double *se,
                        double *rse) {
    if (p < 1 || p > 46340) {
        emit_messagef("fedorov_precision: p = %d is outside 1..46340\n", p);
        return FEDOROV_BAD_ARGUMENT;
    }
    if (fisher == nullptr || covariance == nullptr || se == nullptr) {
        emit_message("fedorov_precision: fisher, covariance and se must not be NULL\n");
        return FEDOROV_BAD_ARGUMENT;
    }
    const int entries = packed_size(p);
    for (int e = 0; e < entries; e++)
        if (!std::isfinite(fisher[e])) {
            emit_messagef("fedorov_precision: Fisher matrix entry %d (packed) is not finite\n", e + 1);
            return FEDOROV_BAD_ARGUMENT;
        }
    std::vector<double> factor;
    if (!fedorov::cholesky_factor(fisher, p, factor)) {
        emit_message(
            "fedorov_precision: the Fisher matrix is singular (not positive definite): "
            "the design does not identify every parameter\n");
        return FEDOROV_NO_ADDITION;
    }
    const std::vector<double> inverse = fedorov::cholesky_inverse(factor, p);
    for (int e = 0; e < entries; e++) covariance[e] = inverse[e];
    for (int i = 0; i < p; i++) {
        se[i] = std::sqrt(inverse[packed_index(i, i)]);
        if (values != nullptr && rse != nullptr)
            rse[i] = values[i] != 0.0 ? 100.0 * se[i] / std::fabs(values[i]) : HUGE_VAL;
    }
    return FEDOROV_OK;
}

}  // namespace

extern "C" {

FEDOROV_API int fedorov_precision(int p, const double *fisher, const double *values, double *covariance,
                                  double *se, double *rse) {
    try {
        return predicted_precision(p, fisher, values, covariance, se, rse);
    } catch (const std::bad_alloc &) {
        emit_message("fedorov_precision: out of memory for the factor of the Fisher matrix\n");
        return FEDOROV_OUT_OF_MEMORY;
    }
}

}  // extern "C"
