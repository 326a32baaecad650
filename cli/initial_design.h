// The design an optimisation starts from: the user's, or a greedy choice.
#ifndef FEDOROV_CLI_INITIAL_DESIGN_H
#define FEDOROV_CLI_INITIAL_DESIGN_H

#include <vector>

#include "library_handles.h"

namespace fedorov_cli {

struct InitialDesign {
    std::vector<int> candidates;     // 1-based candidate numbers
    std::vector<double> frequencies; // one per candidate
    bool chosen = false;             // true when picked by greedy_initial_design
};

// Checks --init and --freq against the candidates: 1 to p(p+1)/2 distinct
// numbers between 1 and ncand, as many non-negative frequencies summing to 1
// within 1e-6 (equal frequencies when none are given). Throws
// Failure(exit_bad_arguments).
InitialDesign given_initial_design(const std::vector<int> &numbers, const std::vector<double> &frequencies,
                                   int ncand, int p);

// Adds candidates one at a time, each time the one with the largest variance
// function with respect to the chosen ones plus a small ridge, until the
// chosen ones with equal frequencies are non-singular. Throws
// Failure(exit_no_start) when p(p+1)/2 candidates do not suffice.
InitialDesign greedy_initial_design(const CandidateArray &cands);

// Whether the design is numerically non-singular: a positive determinant and
// every variance inflation factor F_ii (F^-1)_ii between 0.5 and 1e10.
// Evaluates the design.
bool is_nonsingular(POPROT *pop);

}  // namespace fedorov_cli

#endif
