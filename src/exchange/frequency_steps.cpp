#include <cmath>

#include "base/boundary.h"
#include "criterion/criterion.h"
#include "exchange/steps.h"
#include "exchange/thresholds.h"

namespace fedorov {

int find_reentering(POPROT *pop, const PROTOC *cands, int *nzero) {
    evaluate_design(pop);
    // A protocol at zero weight whose variance function exceeds p would raise
    // the determinant if given weight again.
    const double p = static_cast<double>(pop->npar);
    for (int i = 0; i < pop->np; i++) {
        if (pop->freq[i] <= zero_frequency && matrace(pop->num[i], cands, pop) > p) {
            --*nzero;
            return i;
        }
    }
    return -1;
}

int halve_step(POPROT *pop, const double *dir, double *base, double *best, double lambda, double ref,
               double scale) {
    const int n = pop->np;
    double f = 1;
    for (;;) {
        f *= 0.5;
        for (int i = 0; i < n; i++) pop->freq[i] = dir[i] * (lambda * f) + base[i];
        const double val = evaluate_design(pop);
        if (val > *best) {
            for (int i = 0; i < n; i++) base[i] = pop->freq[i];
            *best = val;
            return std::fabs((ref - val) / ref) > relative_tolerance ? 0 : 1;
        }
        if (lambda * f * scale > smallest_step) continue;
        for (int i = 0; i < n; i++) pop->freq[i] = base[i];
        return 1;
    }
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int takeout_k(POPROT *pop, const PROTOC *cands, int *nzero) {
    return fedorov::record_operation("work storage of takeout_k",
                                     [&] { return fedorov::find_reentering(pop, cands, nzero); });
}

FEDOROV_API int optim_lambda(POPROT *pop, const double *dir, double *base, double *best, double lambda, double ref,
                             double scale) {
    return fedorov::record_operation("work storage of optim_lambda", [&] {
        return fedorov::halve_step(pop, dir, base, best, lambda, ref, scale);
    });
}

}  // extern "C"
