// D-optimality: phi = log det M, d_c = tr(M^-1 F_c), bound p (Kiefer and
// Wolfowitz 1960).
#ifndef FEDOROV_CRITERIA_D_OPTIMALITY_D_OPTIMALITY_H
#define FEDOROV_CRITERIA_D_OPTIMALITY_D_OPTIMALITY_H

#include <memory>

#include "criteria/registry.h"

namespace fedorov {

std::unique_ptr<DesignCriterion> make_d_optimality(const CriterionInput &input);

}  // namespace fedorov

#endif
