// The gradient of the D-criterion with respect to the frequencies is the
// vector of variance functions; subtracting its mean over the active slots
// projects it onto directions that keep the sum of the frequencies.
#include <cmath>

#include "base/boundary.h"
#include "criterion/criterion.h"
#include "exchange/steps.h"
#include "exchange/thresholds.h"

namespace fedorov {
namespace {

bool is_active(const POPROT *pop, int slot, int entering) {
    return pop->freq[slot] >= zero_frequency || slot == entering;
}

}  // namespace

int frequency_gradient(POPROT *pop, const PROTOC *cands, double *grad, int entering, double *maxabs, int nzero) {
    evaluate_design(pop);
    const int n = pop->np;
    double sum = 0;
    for (int i = 0; i < n; i++) {
        grad[i] = 0.0;
        if (is_active(pop, i, entering)) {
            grad[i] = matrace(pop->num[i], cands, pop);
            sum += grad[i];
        }
    }
    *maxabs = 0.0;
    int last_negative = -1;
    if (n <= 0) return -1;
    // The mean is taken over np - nzero slots, as the caller counts them.
    const double m = static_cast<double>(n - nzero);
    for (int i = 0; i < n; i++) {
        if (!is_active(pop, i, entering)) continue;
        grad[i] = grad[i] - sum / m;
        if (std::fabs(grad[i]) > *maxabs) *maxabs = std::fabs(grad[i]);
        if (grad[i] < 0) last_negative = i;
    }
    return last_negative;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int project_grad(POPROT *pop, const PROTOC *cands, double *grad, int entering, double *maxabs,
                             int nzero) {
    return fedorov::record_operation("work storage of project_grad", [&] {
        return fedorov::frequency_gradient(pop, cands, grad, entering, maxabs, nzero);
    });
}

}  // extern "C"
