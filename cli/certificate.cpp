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

}  // namespace fedorov_cli
