// Optimal weights on a fixed support: the criterion maximised over the
// simplex of the support's weights.
#ifndef FEDOROV_REFINE_WEIGHT_POLISH_H
#define FEDOROV_REFINE_WEIGHT_POLISH_H

#include "criterion/design_criterion.h"

namespace fedorov::refine {

// Newton's method on the weights with the simplex as constraint: each step
// solves the quadratic model of the criterion (its gradient and Hessian with
// respect to the support's weights) on the simplex exactly, then searches the
// step length on the criterion. Points whose weight reaches 0 stay in the
// design with weight 0 (the caller drops them). Weights are renormalised to
// sum 1 first; a singular design is left so.
void polish_weights(const DesignCriterion &criterion, SupportDesign &design);

}  // namespace fedorov::refine

#endif
