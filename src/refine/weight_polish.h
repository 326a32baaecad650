// Optimal weights on a fixed support: the log-determinant criterion
// maximised over the simplex of the support's weights.
#ifndef FEDOROV_REFINE_WEIGHT_POLISH_H
#define FEDOROV_REFINE_WEIGHT_POLISH_H

#include "refine/information_matrix.h"

namespace fedorov::refine {

struct PolishOutcome {
    bool singular = false;  // the starting design's M is not positive definite
    int newton_steps = 0;
};

// Newton's method on the weights with the simplex as constraint: each step
// solves the quadratic model (gradient tr(M^-1 F_i), Hessian
// -tr(M^-1 F_i M^-1 F_j)) on the simplex exactly, then searches the step
// length on log det M. Valid for matrices F_i of any rank. Points whose
// weight reaches 0 stay in the design with weight 0 (the caller drops them).
// Weights are renormalised to sum 1 first.
PolishOutcome polish_weights(const PROTOC *cands, int p, SupportDesign &design);

}  // namespace fedorov::refine

#endif
