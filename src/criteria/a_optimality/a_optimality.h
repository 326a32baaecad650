// A-optimality with a weight matrix W (symmetric, positive semi-definite,
// not 0; the identity by default): phi = -tr(W M^-1), the weighted average
// variance of the estimates; d_c = tr(M^-1 W M^-1 F_c), bound tr(W M^-1)
// (Kiefer 1974; Pukelsheim 1993, section 9.8: the A-efficiency is at least
// tr(W M^-1) / max d).
#ifndef FEDOROV_CRITERIA_A_OPTIMALITY_A_OPTIMALITY_H
#define FEDOROV_CRITERIA_A_OPTIMALITY_A_OPTIMALITY_H

#include <memory>

#include "criteria/registry.h"

namespace fedorov {

// input.weights: W packed, or empty for the identity.
std::unique_ptr<DesignCriterion> make_a_optimality(const CriterionInput &input);

}  // namespace fedorov

#endif
