// The design an optimisation starts from: the user's, or the library's
// greedy choice.
#ifndef FEDOROV_CLI_INITIAL_DESIGN_H
#define FEDOROV_CLI_INITIAL_DESIGN_H

#include <vector>

#include "fedorov.h"

namespace fedorov_cli {

struct InitialDesign {
    std::vector<int> candidates;      // 1-based candidate numbers
    std::vector<double> frequencies;  // one per candidate
    bool chosen = false;              // true when picked by fedorov_greedy_start
};

// Checks --init and --freq against the candidates: 1 to p(p+1)/2 distinct
// numbers between 1 and ncand, as many non-negative frequencies summing to 1
// within 1e-6 (equal frequencies when none are given). Throws
// Failure(exit_bad_arguments).
InitialDesign given_initial_design(const std::vector<int> &numbers, const std::vector<double> &frequencies,
                                   int ncand, int p);

// The library's greedy start on threads threads with equal frequencies, as
// fedorov_optimise would start; Ctrl-C stops it within its steps. Throws
// Failure(exit_no_start) after the library's message when no non-singular
// start exists, Failure(exit_interrupted) when Ctrl-C stopped it.
InitialDesign greedy_initial_design(const fedorov_candidates *cands, int threads);

}  // namespace fedorov_cli

#endif
