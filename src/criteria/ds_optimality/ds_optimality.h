// Ds-optimality for s parameters of interest, the other b = p - s a
// nuisance (Silvey, Optimal Design, 1980, ch. 5; Pukelsheim 1993, sec. 7.20):
// with M partitioned into the interest block M_ii, the nuisance block M_nn
// and M_in, the information on the parameters of interest is the Schur
// complement C = M_ii - M_in M_nn^- M_ni; phi = log det C, bound s, and
// d_c = tr(Q F_c) with Q = G C^-1 G', G = [I; -M_nn^- M_ni] (for a
// non-singular M, tr(M^-1 F_c) - tr(M_nn^-1 F_c,nn)). The design need only
// make the parameters of interest estimable: M_nn^- is the symmetric
// generalised inverse of its pivoted Cholesky factor, and by the
// Gauss-Markov characterisation of C (C(N) <= L N L' for every L with
// L K = I; Pukelsheim 1993, sec. 3.2) any generalised inverse gives
// (det C(eta) / det C)^(1/s) <= max d / s for every design eta.
#ifndef FEDOROV_CRITERIA_DS_OPTIMALITY_DS_OPTIMALITY_H
#define FEDOROV_CRITERIA_DS_OPTIMALITY_DS_OPTIMALITY_H

#include <memory>

#include "criteria/registry.h"

namespace fedorov {

// input.interest: s >= 1 distinct 0-based parameters.
std::unique_ptr<DesignCriterion> make_ds_optimality(const CriterionInput &input);

}  // namespace fedorov

#endif
