// The equivalence-theorem certificate of a design (Kiefer and Wolfowitz):
// max over the candidates of the variance function d >= p, with equality
// exactly at the D-optimum, and (det M / det M*)^(1/p) >= p / max d.
#include <cmath>
#include <vector>

#include "base/boundary.h"
#include "criterion/criterion.h"
#include "criterion/singularity.h"
#include "criterion/variance_scan.h"
#include "engine/candidate_set.h"
#include "engine/greedy_start.h"
#include "records/owners.h"

namespace fedorov {
namespace {

constexpr const char *operation = "fedorov_certificate_compute";

int certificate(const CandidateSet &cands, int nprot, const int *candidates, const double *frequencies,
                int threads, double *variance, fedorov_certificate &out) {
    const int ncand = cands.count();
    if (nprot < 1) return fail(FEDOROV_BAD_ARGUMENT, operation, "nprot is %d; it must be at least 1.", nprot);
    if (threads < 0)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "threads is %d; it must be 0 (default) or more.", threads);
    for (int i = 0; i < nprot; i++) {
        if (candidates[i] < 1 || candidates[i] > ncand)
            return fail(FEDOROV_BAD_ARGUMENT, operation, "candidates[%d] is %d; it must be from 1 to %d.", i,
                        candidates[i], ncand);
        if (!std::isfinite(frequencies[i]))
            return fail(FEDOROV_BAD_ARGUMENT, operation, "frequencies[%d] is %g; it must be finite.", i,
                        frequencies[i]);
    }
    const std::vector<int> numbers(candidates, candidates + nprot);
    const std::vector<double> weights(frequencies, frequencies + nprot);
    OwnedDesign design(design_of(cands.data(), numbers, weights));
    // A row of zeros is tested before lik, which would report it.
    POPROT_calculefisher(design.get());
    bool singular = has_zero_row(design->fisher, design->npar);
    if (!singular) {
        evaluate_design(design.get());
        singular = evaluated_as_singular(design.get());
    }
    if (singular)
        return fail(FEDOROV_NO_ADDITION, operation, "the design's Fisher matrix is singular: no certificate");
    const int p = cands.npar;
    fedorov_certificate c{};
    c.det = design->det;
    c.max_variance = -HUGE_VAL;
    c.argmax = 0;
    // The first of equal maxima, as one pass with d > max would find it.
    const int order = cands.data()[0].npar;
    if (variance != nullptr) {
        variance_scan(cands.data(), ncand, order, design->finv, threads, variance);
        for (int k = 0; k < ncand; k++) {
            if (variance[k] > c.max_variance) {
                c.max_variance = variance[k];
                c.argmax = k + 1;
            }
        }
    } else {
        const scan_choice best = best_candidate(cands.data(), ncand, order, design->finv, nullptr, -HUGE_VAL,
                                                threads, ties::to_lowest_index);
        if (best.candidate >= 0) {
            c.max_variance = best.value;
            c.argmax = best.candidate + 1;
        }
    }
    c.variance_ratio = c.max_variance / p;
    c.efficiency_bound = p / c.max_variance;
    out = c;
    return FEDOROV_OK;
}

}  // namespace
}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_certificate_compute(const fedorov_candidates *cands, int nprot, const int *candidates,
                                            const double *frequencies, int threads, double *variance,
                                            fedorov_certificate *out) {
    using fedorov::operation;
    return fedorov::entry_boundary("memory for the certificate", [&] {
        if (!fedorov::pointer_given(cands, operation) || !fedorov::pointer_given(candidates, operation) ||
            !fedorov::pointer_given(frequencies, operation) || !fedorov::pointer_given(out, operation))
            return FEDOROV_BAD_ARGUMENT;
        return fedorov::certificate(*cands, nprot, candidates, frequencies, threads, variance, *out);
    });
}

}  // extern "C"
