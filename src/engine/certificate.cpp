// The equivalence-theorem certificate of a design (Kiefer and Wolfowitz):
// max over the candidates of the variance function d >= p, with equality
// exactly at the D-optimum, and (det M / det M*)^(1/p) >= p / max d.
#include <cmath>
#include <memory>
#include <vector>

#include "base/boundary.h"
#include "engine/candidate_set.h"
#include "engine/criterion_choice.h"

namespace fedorov {
namespace {

constexpr const char *operation = "fedorov_certificate_compute";

// The checks of the design that both certificates make.
bool design_valid(const CandidateSet &cands, int nprot, const int *candidates, const double *frequencies,
                  int threads, const char *operation, SupportDesign &design) {
    const int ncand = cands.count();
    if (nprot < 1) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "nprot is %d; it must be at least 1.", nprot);
        return false;
    }
    if (threads < 0) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "threads is %d; it must be 0 (default) or more.", threads);
        return false;
    }
    for (int i = 0; i < nprot; i++) {
        if (candidates[i] < 1 || candidates[i] > ncand) {
            fail(FEDOROV_BAD_ARGUMENT, operation, "candidates[%d] is %d; it must be from 1 to %d.", i,
                 candidates[i], ncand);
            return false;
        }
        if (!std::isfinite(frequencies[i])) {
            fail(FEDOROV_BAD_ARGUMENT, operation, "frequencies[%d] is %g; it must be finite.", i, frequencies[i]);
            return false;
        }
    }
    for (int i = 0; i < nprot; i++) {
        design.points.push_back(candidates[i] - 1);
        design.weights.push_back(frequencies[i]);
    }
    return true;
}

int certificate(const CandidateSet &cands, int nprot, const int *candidates, const double *frequencies,
                int threads, double *variance, fedorov_certificate &out) {
    SupportDesign design;
    if (!design_valid(cands, nprot, candidates, frequencies, threads, operation, design))
        return FEDOROV_BAD_ARGUMENT;
    CriterionChoice d;
    choose_criterion(cands, nullptr, operation, d);
    const std::unique_ptr<DesignCriterion> criterion = make_chosen(d);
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

constexpr const char *criterion_operation = "fedorov_criterion_certificate";

int criterion_certificate(const CandidateSet &cands, const fedorov_criterion *chosen, int nprot,
                          const int *candidates, const double *frequencies, int threads, double *variance,
                          fedorov_criterion_figures &out) {
    SupportDesign design;
    if (!design_valid(cands, nprot, candidates, frequencies, threads, criterion_operation, design))
        return FEDOROV_BAD_ARGUMENT;
    CriterionChoice choice;
    if (!choose_criterion(cands, chosen, criterion_operation, choice)) return FEDOROV_BAD_ARGUMENT;
    const std::unique_ptr<DesignCriterion> criterion = make_chosen(choice);
    CertificateFigures figures;
    if (!criterion->certify(design, threads, variance, figures))
        return fail(FEDOROV_NO_ADDITION, criterion_operation,
                    "the design is singular for the %s-criterion: no certificate", choice.name);
    fedorov_criterion_figures c{};
    c.kind = choice.kind;
    c.value = figures.value;
    c.max_variance = figures.max_variance;
    c.argmax = figures.argmax + 1;
    c.bound = figures.bound;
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

FEDOROV_API int fedorov_criterion_certificate(const fedorov_candidates *cands, const fedorov_criterion *criterion,
                                              int nprot, const int *candidates, const double *frequencies,
                                              int threads, double *variance, fedorov_criterion_figures *out) {
    using fedorov::criterion_operation;
    return fedorov::entry_boundary("memory for the certificate", [&] {
        if (!fedorov::pointer_given(cands, criterion_operation) ||
            !fedorov::pointer_given(candidates, criterion_operation) ||
            !fedorov::pointer_given(frequencies, criterion_operation) ||
            !fedorov::pointer_given(out, criterion_operation))
            return FEDOROV_BAD_ARGUMENT;
        return fedorov::criterion_certificate(*cands, criterion, nprot, candidates, frequencies, threads, variance,
                                              *out);
    });
}

}  // extern "C"
