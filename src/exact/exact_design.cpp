// The exact design of n whole subjects that efficient rounding makes from an
// approximate design, its Fisher matrix and its D-efficiency.
#include <cmath>
#include <new>
#include <vector>

#include "criterion/cholesky.h"
#include "exact/efficient_rounding.h"
#include "fedorov.h"
#include "records/packed.h"
#include "report/messages.h"

using fedorov::emit_message;
using fedorov::emit_messagef;
using fedorov::packed_size;

namespace {

bool arguments_valid(const PROTOC *cands, int ncand, int N, int nprot, const int *candidates,
                     const double *frequencies, int n, const int *counts, const fedorov_exact *out) {
    if (cands == nullptr || candidates == nullptr || frequencies == nullptr || counts == nullptr ||
        out == nullptr) {
        emit_message("fedorov_exact_design: cands, candidates, frequencies, counts and out must not be NULL\n");
        return false;
    }
    if (ncand < 1 || N < 1 || nprot < 1 || n < 0) {
        emit_messagef(
            "fedorov_exact_design: ncand = %d, N = %d, nprot = %d, n = %d: ncand, N and nprot must be at "
            "least 1, n at least 0\n",
            ncand, N, nprot, n);
        return false;
    }
    double sum = 0.0;
    for (int i = 0; i < nprot; i++) {
        if (candidates[i] < 1 || candidates[i] > ncand) {
            emit_messagef("fedorov_exact_design: protocol %d: candidate %d is outside 1..%d\n", i + 1,
                          candidates[i], ncand);
            return false;
        }
        if (!(frequencies[i] > 0.0) || !std::isfinite(frequencies[i])) {
            emit_messagef("fedorov_exact_design: protocol %d: frequency %g is not positive and finite\n", i + 1,
                          frequencies[i]);
            return false;
        }
        sum += frequencies[i];
    }
    if (std::fabs(sum - 1.0) > 1e-6) {
        emit_messagef("fedorov_exact_design: the frequencies sum to %.17g, not 1\n", sum);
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
    const std::vector<int> rounded = fedorov::efficient_rounding(shares, n);

    long long samples = 0;
    for (int i = 0; i < nprot; i++) {
        counts[i] = rounded[i];
        samples += static_cast<long long>(rounded[i]) * cands[candidates[i] - 1].ntps;
    }

    std::vector<double> factor;
    const std::vector<double> approximate =
        weighted_sum(cands, nprot, candidates, std::vector<double>(frequencies, frequencies + nprot));
    if (!fedorov::cholesky_factor(approximate.data(), p, factor)) {
        emit_message("fedorov_exact_design: the approximate design's Fisher matrix is singular\n");
        return FEDOROV_NO_ADDITION;
    }
    const double approximate_log_det = fedorov::cholesky_log_det(factor, p);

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
    if (fedorov::cholesky_factor(exact.data(), p, factor)) {
        double det = 1.0;
        for (int i = 0; i < p; i++)
            det *= factor[fedorov::packed_index(i, i)] * factor[fedorov::packed_index(i, i)];
        out->det = det;
        // Per sample, the quantity the approximate design maximises: the
        // exact design's shares of its own samples against the frequencies.
        const std::vector<double> per_sample = weighted_sum(cands, nprot, candidates, sample_shares);
        if (fedorov::cholesky_factor(per_sample.data(), p, factor))
            out->efficiency = std::exp((fedorov::cholesky_log_det(factor, p) - approximate_log_det) / p);
    }
    return FEDOROV_OK;
}

}  // namespace

extern "C" {

FEDOROV_API int fedorov_exact_design(const PROTOC *cands, int ncand, int N, int nprot, const int *candidates,
                                     const double *frequencies, int n, int *counts, double *fisher,
                                     fedorov_exact *out) {
    try {
        return exact_design(cands, ncand, N, nprot, candidates, frequencies, n, counts, fisher, out);
    } catch (const std::bad_alloc &) {
        emit_message("fedorov_exact_design: out of memory for the design's matrices\n");
        return FEDOROV_OUT_OF_MEMORY;
    }
}

}  // extern "C"
