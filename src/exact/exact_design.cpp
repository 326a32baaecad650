// The exact design of n whole subjects that efficient rounding makes from an
// approximate design, its Fisher matrix and its D-efficiency.
#include <cmath>
#include <vector>

#include "base/boundary.h"
#include "base/packed.h"
#include "criterion/cholesky.h"
#include "exact/efficient_rounding.h"
#include "fedorov.h"

namespace fedorov {
namespace {

constexpr const char *operation = "fedorov_exact_design";

bool arguments_valid(const PROTOC *cands, int ncand, int N, int nprot, const int *candidates,
                     const double *frequencies, int n, const int *counts, const fedorov_exact *out) {
    if (cands == nullptr || candidates == nullptr || frequencies == nullptr || counts == nullptr ||
        out == nullptr) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "cands, candidates, frequencies, counts and out must not be NULL.");
        return false;
    }
    if (ncand < 1 || N < 1 || nprot < 1 || n < 0) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "ncand = %d, N = %d, nprot = %d, n = %d; ncand, N and nprot must be at least 1, n at least 0.", ncand,
             N, nprot, n);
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

int exact_design(const PROTOC *cands, int ncand, int N, int nprot, const int *candidates,
                 const double *frequencies, int n, int *counts, double *fisher, fedorov_exact *out) {
    if (!arguments_valid(cands, ncand, N, nprot, candidates, frequencies, n, counts, out))
        return FEDOROV_BAD_ARGUMENT;
    const int p = cands[0].npar;

    // Subjects implied by the approximate design: a candidate of ntps samples
    // serves N / ntps subjects for all of the samples.
    std::vector<double> subjects(static_cast<std::size_t>(nprot));
    double total_subjects = 0.0;
    for (int i = 0; i < nprot; i++) {
        subjects[i] = frequencies[i] * static_cast<double>(N) / static_cast<double>(cands[candidates[i] - 1].ntps);
        total_subjects += subjects[i];
    }
    if (n == 0) n = total_subjects < 1.5 ? 1 : static_cast<int>(std::lround(total_subjects));
    std::vector<double> shares(subjects);
    for (double &s : shares) s /= total_subjects;
    const std::vector<int> rounded = efficient_rounding(shares, n);

    long long samples = 0;
    for (int i = 0; i < nprot; i++) {
        counts[i] = rounded[i];
        samples += static_cast<long long>(rounded[i]) * cands[candidates[i] - 1].ntps;
    }

    std::vector<double> factor;
    const std::vector<double> approximate =
        weighted_sum(cands, nprot, candidates, std::vector<double>(frequencies, frequencies + nprot));
    if (!cholesky_factor(approximate.data(), p, factor))
        return fail(FEDOROV_NO_ADDITION, operation, "the approximate design's Fisher matrix is singular");
    const double approximate_log_det = cholesky_log_det(factor, p);

    // Each candidate's matrix holds N / ntps subjects' information, so n_i
    // subjects carry n_i ntps / N times it.
    std::vector<double> subject_weights(static_cast<std::size_t>(nprot)), sample_shares(subject_weights);
    for (int i = 0; i < nprot; i++) {
        const double taken = static_cast<double>(rounded[i]) * cands[candidates[i] - 1].ntps;
        subject_weights[i] = taken / static_cast<double>(N);
        sample_shares[i] = taken / static_cast<double>(samples);
    }
    const std::vector<double> exact = weighted_sum(cands, nprot, candidates, subject_weights);
    if (fisher != nullptr)
        for (std::size_t e = 0; e < exact.size(); e++) fisher[e] = exact[e];

    out->subjects = n;
    out->samples = samples;
    out->det = 0.0;
    out->efficiency = 0.0;
    if (cholesky_factor(exact.data(), p, factor)) {
        double det = 1.0;
        for (int i = 0; i < p; i++) det *= factor[packed_index(i, i)] * factor[packed_index(i, i)];
        out->det = det;
        // Per sample, the quantity the approximate design maximises: the
        // exact design's shares of its own samples against the frequencies.
        const std::vector<double> per_sample = weighted_sum(cands, nprot, candidates, sample_shares);
        if (cholesky_factor(per_sample.data(), p, factor))
            out->efficiency = std::exp((cholesky_log_det(factor, p) - approximate_log_det) / p);
    }
    return FEDOROV_OK;
}

}  // namespace
}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_exact_design(const PROTOC *cands, int ncand, int N, int nprot, const int *candidates,
                                     const double *frequencies, int n, int *counts, double *fisher,
                                     fedorov_exact *out) {
    return fedorov::entry_boundary("memory for the design's matrices", [&] {
        return fedorov::exact_design(cands, ncand, N, nprot, candidates, frequencies, n, counts, fisher, out);
    });
}

}  // extern "C"
