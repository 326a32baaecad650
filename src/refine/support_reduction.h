// Support reduction: a design of more points than its information has
// entries carries a null combination of its points' information.
#ifndef FEDOROV_REFINE_SUPPORT_REDUCTION_H
#define FEDOROV_REFINE_SUPPORT_REDUCTION_H

#include "criterion/design_criterion.h"

namespace fedorov::refine {

// Caratheodory reduction: while the design holds more than q points (q the
// criterion's information_size(), p(p+1)/2 for a packed Fisher matrix), finds
// coefficients z, not all zero, on q + 2 of them with sum z_i F_i = 0 and
// sum z_i = 0 and moves the weights along z until one vanishes: the design's
// information and the weights' sum are kept and the point is dropped. With
// q + 1 points only sum z_i F_i = 0 can be asked; z is then taken in the
// direction that lowers the weights' sum, and renormalising multiplies the
// information by a factor above 1. Returns the number of points dropped.
int reduce_support(const DesignCriterion &criterion, SupportDesign &design);

}  // namespace fedorov::refine

#endif
