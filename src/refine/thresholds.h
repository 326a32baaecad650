// The refinement's thresholds, each with the reason for its value.
#ifndef FEDOROV_REFINE_THRESHOLDS_H
#define FEDOROV_REFINE_THRESHOLDS_H

namespace fedorov::refine {

// --- The exchange steps (refinement.cpp) ---
// Candidates of largest variance kept per scan.
constexpr int shortlist = 64;
// Near-copies (cosine above this in the metric of M) join one at a time:
// the weights cannot tell them apart.
constexpr double similar = 0.5;
// Steps in a row without a gain in the criterion before rounding is taken to
// have the last word.
constexpr int stalled_steps = 3;

// --- The vertex step (vertex_step.cpp) ---
// Golden-section iterations: 0.618^60 < 1e-12 of the segment.
constexpr int golden_iterations = 60;
constexpr double golden_ratio = 0.6180339887498949;  // (sqrt 5 - 1) / 2

// --- The weight polish (weight_polish.cpp) ---
// Newton steps at most; the polish converges in a few dozen at worst.
constexpr int newton_cap = 100;
// Optimal to working precision: the equivalence theorem on the support holds
// to this relative accuracy...
constexpr double optimality = 1e-12;
// ... or Newton stops improving it for so many steps.
constexpr int polish_stalled_steps = 3;
// Armijo's sufficient increase, the fraction of the predicted gain.
constexpr double armijo_fraction = 1e-4;
// The shortest step the line search tries.
constexpr double shortest_step = 1e-12;
// Near the optimum a gain within this relative noise of the criterion is
// rounding, not a loss.
constexpr double rounding_noise = 1e-13;

// --- The quadratic programme on the simplex (simplex_qp.cpp) ---
// The first ridge added to a face's Hessian block, relative to its largest
// diagonal entry; multiplied by ridge_growth until the block factors, at most
// up to largest_ridge.
constexpr double first_ridge = 1e-13;
constexpr double ridge_growth = 100.0;
constexpr double largest_ridge = 1e10;
// A bound's multiplier below -this times the largest |c_i| frees its
// coordinate; a smaller one is rounding.
constexpr double freeing_multiplier = 1e-12;
// The active-set iterations allowed per coordinate (and one more set).
constexpr int active_set_changes_per_point = 20;

// --- Support reduction (support_reduction.cpp) ---
// Pivots below this fraction of the first are taken as zero: the columns'
// rank is reached.
constexpr double rank_pivot = 1e-13;

}  // namespace fedorov::refine

#endif
