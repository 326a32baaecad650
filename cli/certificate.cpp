#include "certificate.h"

#include <cmath>

#include "exit_codes.h"

namespace fedorov_cli {

Certificate check_design(const fedorov_candidates *cands, const std::vector<int> &numbers,
                         const std::vector<double> &frequencies, int threads) {
    Certificate c{};
    c.variance.resize(static_cast<size_t>(fedorov_candidates_count(cands)));
    fedorov_certificate summary{};
    const int status = fedorov_certificate_compute(cands, static_cast<int>(numbers.size()), numbers.data(),
                                                   frequencies.data(), threads, c.variance.data(), &summary);
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status),
                      "the certificate could not be computed (status " + std::to_string(status) + ")");
    const int p = fedorov_candidates_npar(cands);
    c.determinant = summary.det;
    // As the results file computes EFF.
    c.det_root = std::exp(std::log(summary.det) / static_cast<double>(p));
    c.max_variance = summary.max_variance;
    c.argmax = summary.argmax;
    c.variance_ratio = summary.variance_ratio;
    c.efficiency_bound = summary.efficiency_bound;
    return c;
}

CriterionCertificate check_criterion(const fedorov_candidates *cands, const fedorov_criterion &criterion,
                                     const std::vector<int> &numbers, const std::vector<double> &frequencies,
                                     int threads) {
    CriterionCertificate c;
    c.variance.resize(static_cast<size_t>(fedorov_candidates_count(cands)));
    fedorov_criterion_figures figures{};
    const int status =
        fedorov_criterion_certificate(cands, &criterion, static_cast<int>(numbers.size()), numbers.data(),
                                      frequencies.data(), threads, c.variance.data(), &figures);
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status),
                      "the criterion's certificate could not be computed (status " + std::to_string(status) + ")");
    c.given = true;
    c.name = fedorov_criterion_name(figures.kind);
    c.value = figures.value;
    c.bound = figures.bound;
    c.max_variance = figures.max_variance;
    c.argmax = figures.argmax;
    c.variance_ratio = figures.variance_ratio;
    c.efficiency_bound = figures.efficiency_bound;
    return c;
}

}  // namespace fedorov_cli
