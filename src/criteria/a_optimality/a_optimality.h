// A-optimality with W = I: phi = -tr(M^-1), the average variance of the
// estimates; d_c = tr(M^-1 M^-1 F_c), bound tr(M^-1) (Kiefer 1974;
// Pukelsheim 1993, section 9.8: the A-efficiency is at least
// tr(M^-1) / max d).
#ifndef FEDOROV_CRITERIA_A_OPTIMALITY_A_OPTIMALITY_H
#define FEDOROV_CRITERIA_A_OPTIMALITY_A_OPTIMALITY_H

#include <memory>

#include "criteria/registry.h"

namespace fedorov {

std::unique_ptr<DesignCriterion> make_a_optimality(const CriterionInput &input);

}  // namespace fedorov

#endif
