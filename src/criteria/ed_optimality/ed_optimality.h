// ED-optimality, the expected log-determinant over S parameter scenarios:
// the same candidates with Fisher matrices F_c,s under scenario s of weight
// v_s; phi = sum_s v_s log det M_s, d_c = sum_s v_s tr(M_s^-1 F_c,s), bound p
// (Fedorov 1972, sec. 2.6; Atkinson, Donev and Tobias 2007, ch. 18): the
// weighted sum of the scenarios' D-criteria, concave as each of them, with
// exp((phi - phi*) / p) >= p / max d.
#ifndef FEDOROV_CRITERIA_ED_OPTIMALITY_ED_OPTIMALITY_H
#define FEDOROV_CRITERIA_ED_OPTIMALITY_ED_OPTIMALITY_H

#include <memory>

#include "criteria/registry.h"

namespace fedorov {

// input.scenarios and input.scenario_weights: S >= 1 each.
std::unique_ptr<DesignCriterion> make_ed_optimality(const CriterionInput &input);

}  // namespace fedorov

#endif
