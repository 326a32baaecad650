// Convex quadratic programme on the probability simplex.
#ifndef FEDOROV_REFINE_SIMPLEX_QP_H
#define FEDOROV_REFINE_SIMPLEX_QP_H

#include <vector>

namespace fedorov::refine {

// Minimises 1/2 v'Hv - c'v over v >= 0, sum v = 1, H symmetric positive
// semi-definite (dense m x m, row-major), from the feasible point v (changed
// in place). Entries outside the optimal face come out exactly 0. Returns
// false when the iteration cap was reached (v is then feasible and no worse
// than at the start).
bool minimise_on_simplex(const std::vector<double> &h, const std::vector<double> &c, std::vector<double> &v);

}  // namespace fedorov::refine

#endif
