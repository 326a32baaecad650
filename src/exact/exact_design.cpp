// The exact design of n whole subjects that efficient rounding makes from an
// approximate design, its Fisher matrix and its D-efficiency.
#include <cmath>
#include <vector>

#include "base/boundary.h"
#include "base/packed.h"
#include "criterion/cholesky.h"
#include "exact/efficient_rounding.h"
#include "exact/exact_design.h"
#include "records/records.h"
#include "fedorov.h"

namespace fedorov {
namespace {

constexpr const char *operation = "fedorov_exact_design";

bool arguments_valid(const PROTOC *cands, int ncand, const SubjectScale &scale, int nprot, const int *candidates,
                     const double *frequencies, int n, const int *counts, const fedorov_exact *out) {
    if (cands == nullptr || candidates == nullptr || frequencies == nullptr || counts == nullptr ||
        out == nullptr) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "cands, candidates, frequencies, counts and out must not be NULL.");
        return false;
    }
    if (scale.costs == nullptr && (ncand < 1 || scale.budget < 1.0 || nprot < 1 || n < 0)) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "ncand = %d, N = %.0f, nprot = %d, n = %d; ncand, N and nprot must be at least 1, n at least 0.",
             ncand, scale.budget, nprot, n);
        return false;
    }
    if (scale.costs != nullptr && (ncand < 1 || !(scale.budget > 0.0) || nprot < 1 || n < 0)) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "ncand = %d, budget = %g, nprot = %d, n = %d; ncand and nprot must be at least 1, the budget "
             "positive, n at least 0.",
             ncand, scale.budget, nprot, n);
        return false;
    }
    double sum = 0.0;
    for (int i = 0; i < nprot; i++) {
        if (candidates[i] < 1 || candidates[i] > ncand) {
            fail(FEDOROV_BAD_ARGUMENT, operation, "candidates[%d] is %d; it must be from 1 to %d.", i,
                 candidates[i], ncand);
            return false;
        }
        if (!(frequencies[i] > 0.0) || !std::isfinite(frequencies[i])) {
            fail(FEDOROV_BAD_ARGUMENT, operation, "frequencies[%d] is %g; it must be positive and finite.", i,
                 frequencies[i]);
            return false;
        }
        sum += frequencies[i];
    }
    if (std::fabs(sum - 1.0) > FEDOROV_FREQUENCY_TOLERANCE) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "the frequencies sum to %.17g; they must sum to 1 within %g.", sum,
             FEDOROV_FREQUENCY_TOLERANCE);
        return false;
    }
    return true;
}

// sum_i weights[i] * cands[candidates[i] - 1].fisher, packed, in protocol order.
std::vector<double> weighted_sum(const PROTOC *cands, int nprot, const int *candidates,
                                 const std::vector<double> &weights) {
    const int entries = packed_size(cands[0].npar);
    std::vector<double> sum(static_cast<std::size_t>(entries), 0.0);
    for (int e = 0; e < entries; e++)
        for (int i = 0; i < nprot; i++) sum[e] += weights[i] * cands[candidates[i] - 1].fisher[e];
    return sum;
}

}  // namespace

int exact_design(const PROTOC *cands, int ncand, const SubjectScale &scale, int nprot, const int *candidates,
                 const double *frequencies, int n, int *counts, double *fisher, fedorov_exact *out,
                 double *spent) {
    if (!arguments_valid(cands, ncand, scale, nprot, candidates, frequencies, n, counts, out))
        return FEDOROV_BAD_ARGUMENT;
    const int p = cands[0].npar;
    // What one subject of each protocol costs; with samples, its ntps.
    auto cost = [&](int i) {
        const int c = candidates[i] - 1;
        return scale.costs != nullptr ? scale.costs[c] : static_cast<double>(cands[c].ntps);
    };

    // Subjects implied by the approximate design: a candidate that costs
    // cost per subject serves budget / cost subjects for the whole budget.
    std::vector<double> subjects(static_cast<std::size_t>(nprot));
    double total_subjects = 0.0;
    for (int i = 0; i < nprot; i++) {
        subjects[i] = subjects_of(frequencies[i], scale.budget, cost(i));
        total_subjects += subjects[i];
    }
    if (n == 0) n = total_subjects < 1.5 ? 1 : static_cast<int>(std::lround(total_subjects));
    std::vector<double> shares(subjects);
    for (double &s : shares) s /= total_subjects;
    const std::vector<int> rounded = efficient_rounding(shares, n);

    long long samples = 0;
    double taken_total = 0.0;
    for (int i = 0; i < nprot; i++) {
        counts[i] = rounded[i];
        samples += static_cast<long long>(rounded[i]) * cands[candidates[i] - 1].ntps;
        taken_total += static_cast<double>(rounded[i]) * cost(i);
    }
    // With samples the cost is the samples' count (the same number exactly).
    const double total_cost = scale.costs != nullptr ? taken_total : static_cast<double>(samples);

    std::vector<double> factor;
    const std::vector<double> approximate =
        weighted_sum(cands, nprot, candidates, std::vector<double>(frequencies, frequencies + nprot));
    if (!cholesky_factor(approximate.data(), p, factor))
        return fail(FEDOROV_NO_ADDITION, operation, "the approximate design's Fisher matrix is singular");
    const double approximate_log_det = cholesky_log_det(factor, p);

    // Each candidate's matrix holds budget / cost subjects' information, so
    // n_i subjects carry n_i cost / budget times it.
    std::vector<double> subject_weights(static_cast<std::size_t>(nprot)), cost_shares(subject_weights);
    for (int i = 0; i < nprot; i++) {
        const double taken = static_cast<double>(rounded[i]) * cost(i);
        subject_weights[i] = taken / scale.budget;
        cost_shares[i] = taken / total_cost;
    }
    const std::vector<double> exact = weighted_sum(cands, nprot, candidates, subject_weights);
    if (fisher != nullptr)
        for (std::size_t e = 0; e < exact.size(); e++) fisher[e] = exact[e];

    out->subjects = n;
    out->samples = samples;
    out->det = 0.0;
    out->efficiency = 0.0;
    if (spent != nullptr) *spent = total_cost;
    if (cholesky_factor(exact.data(), p, factor)) {
        double det = 1.0;
        for (int i = 0; i < p; i++) det *= factor[packed_index(i, i)] * factor[packed_index(i, i)];
        out->det = det;
        // Per unit cost (per sample), the quantity the approximate design
        // maximises: the exact design's shares of its own cost against the
        // frequencies.
        const std::vector<double> per_cost = weighted_sum(cands, nprot, candidates, cost_shares);
        if (cholesky_factor(per_cost.data(), p, factor))
            out->efficiency = std::exp((cholesky_log_det(factor, p) - approximate_log_det) / p);
    }
    return FEDOROV_OK;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_exact_design(const PROTOC *cands, int ncand, int N, int nprot, const int *candidates,
                                     const double *frequencies, int n, int *counts, double *fisher,
                                     fedorov_exact *out) {
    return fedorov::entry_boundary("memory for the design's matrices", [&] {
        const fedorov::SubjectScale samples{static_cast<double>(N), nullptr};
        return fedorov::exact_design(cands, ncand, samples, nprot, candidates, frequencies, n, counts, fisher, out,
                                     nullptr);
    });
}

}  // extern "C"
