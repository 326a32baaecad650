// The vertex-direction step: weight moved from the whole design to one point.
#ifndef FEDOROV_REFINE_VERTEX_STEP_H
#define FEDOROV_REFINE_VERTEX_STEP_H

#include "criterion/design_criterion.h"

namespace fedorov::refine {

// Moves the design to (1 - a) w + a e_c, adding candidate c when it is not
// in the design, with the step a in [0, 1) that maximises the criterion along
// the segment. Returns the step taken (0: none raised the criterion). For D
// and a rank-one candidate the optimum is Fedorov's (d - p) / (p (d - 1));
// any rank and any concave criterion is handled by searching along the
// segment directly.
double vertex_step(const DesignCriterion &criterion, SupportDesign &design, int c);

}  // namespace fedorov::refine

#endif
