// Candidate sets of examples/pk's model (one compartment, first-order
// absorption after 100 mg, exponential variability on ka, CL and V,
// combined error) under scenarios of its typical values, through the model
// library: the robust (ED) criterion's test problems and benchmark.
#ifndef FEDOROV_TOOLS_PK_SCENARIOS_H
#define FEDOROV_TOOLS_PK_SCENARIOS_H

#include <array>
#include <vector>

#include "fedorov.h"

namespace pkgen {

// One engine set per scenario for every set of `samples` of the grid's times
// (N = total samples), the same candidates in the same order: scenario s has
// ka, CL and V multiplied by factors[s] (1, 1, 1: examples/pk's values), the
// error variance-sum (var = 0.01 + 0.01 f^2). The caller releases the sets
// with fedorov_candidates_free. Empty on a failure of the model library.
std::vector<fedorov_candidates *> pk_scenario_sets(const std::vector<double> &grid, int samples, int N,
                                                   const std::vector<std::array<double, 3>> &factors);

}  // namespace pkgen

#endif
