// Support reduction: a design of more than p(p+1)/2 points carries a null
// combination of its packed information matrices.
#ifndef FEDOROV_REFINE_SUPPORT_REDUCTION_H
#define FEDOROV_REFINE_SUPPORT_REDUCTION_H

#include "refine/information_matrix.h"

namespace fedorov::refine {

// Caratheodory reduction: while the design holds more than p(p+1)/2 points,
// finds coefficients z, not all zero, on p(p+1)/2 + 2 of them with
// sum z_i F_i = 0 and sum z_i = 0 and moves the weights along z until one
// vanishes: M and the weights' sum are kept and the point is dropped. With
// p(p+1)/2 + 1 points only sum z_i F_i = 0 can be asked; z is then taken in
// the direction that lowers the weights' sum, and renormalising multiplies M
// by a factor above 1. Returns the number of points dropped.
int reduce_support(const PROTOC *cands, int p, SupportDesign &design);

}  // namespace fedorov::refine

#endif
