// The equivalence-theorem check of a final design, by the library.
#ifndef FEDOROV_CLI_CERTIFICATE_H
#define FEDOROV_CLI_CERTIFICATE_H

#include <vector>

#include "fedorov.h"

namespace fedorov_cli {

struct Certificate {
    double determinant;            // of the design's Fisher matrix
    double det_root;               // det^(1/p), the EFF of the results file
    double max_variance;           // largest variance function d over all candidates
    int argmax;                    // its 1-based candidate number
    double variance_ratio;         // max d / p: 1 at the D-optimum
    double efficiency_bound;       // p / max d: a lower bound of the D-efficiency
    std::vector<double> variance;  // d of every candidate, in candidate order
};

// fedorov_certificate_compute for the design (1-based candidate numbers and
// their frequencies). By the Kiefer-Wolfowitz equivalence theorem
// max d >= p with equality exactly at the D-optimum, and
// det(M)^(1/p) / det(M*)^(1/p) >= p / max d.
Certificate check_design(const fedorov_candidates *cands, const std::vector<int> &numbers,
                         const std::vector<double> &frequencies, int threads);

}  // namespace fedorov_cli

#endif
