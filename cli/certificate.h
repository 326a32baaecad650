// The equivalence-theorem check of a final design, by the library.
#ifndef FEDOROV_CLI_CERTIFICATE_H
#define FEDOROV_CLI_CERTIFICATE_H

#include <string>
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

// The certificate of a criterion other than D (fedorov_criterion_certificate).
struct CriterionCertificate {
    bool given = false;             // false: the criterion is D
    std::string name;               // "ED", "Ds", "A"
    double value = 0.0;             // phi
    double bound = 0.0;             // b
    double max_variance = 0.0;      // max d
    int argmax = 0;                 // its 1-based candidate
    double variance_ratio = 0.0;    // max d / b
    double efficiency_bound = 0.0;  // b / max d
    std::vector<double> variance;   // d of every candidate
};

CriterionCertificate check_criterion(const fedorov_candidates *cands, const fedorov_criterion &criterion,
                                     const std::vector<int> &numbers, const std::vector<double> &frequencies,
                                     int threads);

// fedorov_certificate_compute for the design (1-based candidate numbers and
// their frequencies). By the Kiefer-Wolfowitz equivalence theorem
// max d >= p with equality exactly at the D-optimum, and
// det(M)^(1/p) / det(M*)^(1/p) >= p / max d.
Certificate check_design(const fedorov_candidates *cands, const std::vector<int> &numbers,
                         const std::vector<double> &frequencies, int threads);

}  // namespace fedorov_cli

#endif
