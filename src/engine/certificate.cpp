// The equivalence-theorem certificate of a design (Kiefer and Wolfowitz):
// max over the candidates of the variance function d >= p, with equality
// exactly at the D-optimum, and (det M / det M*)^(1/p) >= p / max d.
#include <cmath>
#include <memory>
#include <vector>

#include "base/boundary.h"
#include "criteria/registry.h"
#include "engine/candidate_set.h"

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
    SupportDesign design;
    for (int i = 0; i < nprot; i++) {
        design.points.push_back(candidates[i] - 1);
        design.weights.push_back(frequencies[i]);
    }
    const std::unique_ptr<DesignCriterion> criterion = make_criterion("D", {cands.data(), ncand, cands.npar});
    CertificateFigures figures;
    if (!criterion->certify(design, threads, variance, figures))
        return fail(FEDOROV_NO_ADDITION, operation, "the design's Fisher matrix is singular: no certificate");
    fedorov_certificate c{};
    c.det = figures.det;
    c.max_variance = figures.max_variance;
    c.argmax = figures.argmax + 1;
    c.variance_ratio = c.max_variance / figures.bound;
    c.efficiency_bound = figures.bound / c.max_variance;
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
