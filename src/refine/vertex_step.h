// The vertex-direction step: weight moved from the whole design to one point.
#ifndef FEDOROV_REFINE_VERTEX_STEP_H
#define FEDOROV_REFINE_VERTEX_STEP_H

#include "refine/information_matrix.h"

namespace fedorov::refine {

// Moves the design to (1 - a) w + a e_c, adding candidate c when it is not
// in the design, with the step a in [0, 1) that maximises log det M along the
// segment. Returns the step taken (0: none raised the criterion). For a
// rank-one candidate the optimum is Fedorov's (d - p) / (p (d - 1)); any rank
// is handled by searching the concave log det directly.
double vertex_step(const PROTOC *cands, int p, SupportDesign &design, int c);

}  // namespace fedorov::refine

#endif
