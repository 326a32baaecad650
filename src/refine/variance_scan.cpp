#include "refine/variance_scan.h"

#include "criterion/variance_scan.h"

namespace fedorov::refine {

int scan_variance(const PROTOC *cands, int ncand, int p, const std::vector<double> &finv, int threads,
                  std::vector<double> &variance) {
    variance.resize(ncand);
    fedorov::variance_scan(cands, ncand, p, finv.data(), threads, variance.data());
    int best = 0;
    for (int c = 1; c < ncand; c++)
        if (variance[c] > variance[best]) best = c;
    return best;
}

}  // namespace fedorov::refine
