// What a study designer reads after the optimum: whole subjects per protocol
// and the predicted precision of the parameters, both from the library.
#ifndef FEDOROV_CLI_DESIGN_SUMMARY_H
#define FEDOROV_CLI_DESIGN_SUMMARY_H

#include <vector>

#include "fedorov.h"

namespace fedorov_cli {

struct Precision {
    bool available = false;          // false when the Fisher matrix is not positive definite
    std::vector<double> covariance;  // M^-1, packed
    std::vector<double> se;          // standard errors
    std::vector<double> rse;         // relative standard errors in %; empty without values
};

struct ExactDesign {
    int subjects = 0;
    long long samples = 0;
    double cost = 0.0;        // what its subjects cost (its samples without a cost)
    std::vector<int> counts;  // subjects per protocol of the final design
    double det = 0.0;
    double efficiency = 0.0;     // against the approximate design, per sample
    std::vector<double> fisher;  // packed
    Precision precision;
};

// fedorov_precision on a packed Fisher matrix; values may be empty. Not
// available when the matrix is not positive definite; throws Failure on the
// library's other failures.
Precision predicted_precision(int p, const std::vector<double> &fisher, const std::vector<double> &values);

// fedorov_exact_design_for_set for the final design (1-based candidate
// numbers and frequencies) over the candidate set; subjects 0 takes those
// its scale (N, or the budget) implies.
ExactDesign round_to_subjects(const fedorov_candidates *cands, const std::vector<int> &numbers,
                              const std::vector<double> &frequencies, int subjects,
                              const std::vector<double> &values);

}  // namespace fedorov_cli

#endif
