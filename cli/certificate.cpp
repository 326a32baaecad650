#include "certificate.h"

#include <cmath>

namespace fedorov_cli {

Certificate check_design(const CandidateArray &cands, const std::vector<int> &numbers,
                         const std::vector<double> &frequencies) {
    Design design = make_design(cands, numbers, frequencies);
    const int p = cands.npar();
    Certificate c{};
    c.determinant = lik(design.get());
    // As the results file computes EFF.
    c.efficiency = std::exp(std::log(design->det) / static_cast<double>(p));
    c.max_variance = -HUGE_VAL;
    c.argmax = 0;
    c.variance.resize(cands.size());
    for (int k = 0; k < cands.size(); k++) {
        const double d = c.variance[k] = matrace(k, cands.get(), design.get());
        if (d > c.max_variance) {
            c.max_variance = d;
            c.argmax = k + 1;
        }
    }
    c.variance_ratio = c.max_variance / p;
    c.efficiency_bound = p / c.max_variance;
    return c;
}

}  // namespace fedorov_cli
