#include "refine/variance_scan.h"

#include "criterion/variance_function.h"

namespace fedorov::refine {

int scan_variance(const PROTOC *cands, int ncand, int p, const std::vector<double> &finv,
                  std::vector<double> &variance) {
    variance.resize(ncand);
    int best = 0;
    for (int c = 0; c < ncand; c++) {
        variance[c] = variance_function(cands[c].fisher, finv.data(), p);
        if (variance[c] > variance[best]) best = c;
    }
    return best;
}

}  // namespace fedorov::refine
