// The refinement: from any design of the exchange algorithm, the optimal
// design on the candidates for a criterion, certified by the equivalence
// theorem.
#ifndef FEDOROV_REFINE_REFINEMENT_H
#define FEDOROV_REFINE_REFINEMENT_H

#include "criterion/design_criterion.h"
#include "fedorov.h"

namespace fedorov::refine {

struct RefineSettings {
    double tolerance = FEDOROV_REFINE_TOLERANCE;  // stop when max d <= bound (1 + tolerance)
    int max_steps = 1000;                         // exchange steps (scans of the candidates)
    double time_limit = 0.0;                      // seconds; 0: none. Only ever stops the run.
    int threads = 1;                              // for the scans of the candidates; 0: the library's default
    // At the end, weights below this share of the largest are dropped when
    // the criterion loses nothing beyond rounding and the certificate still
    // holds: an optimum that is not unique (Ds, whose flat directions keep
    // such weights) then has no protocol an exact design would give a
    // subject for nothing. 0: none is dropped.
    double negligible_weight = 0.0;
};

struct RefineOutcome {
    int status = 0;             // FEDOROV_OK, FEDOROV_LIMIT_REACHED, FEDOROV_NO_ADDITION
    int steps = 0;              // scans that added candidates
    int reductions = 0;         // points dropped by support reduction
    bool polished = false;      // the weight optimisation ran
    double max_variance = 0.0;  // max d over every candidate, for the design returned
    double bound = 0.0;         // the criterion's bound for it: bound / max_variance bounds its efficiency
};

// Refines design (0-based candidates, positive weights; duplicates are
// merged, weights renormalised) for the criterion: support reduction beyond
// information_size() points, optimal weights on the support, then exchange
// steps that add the candidates of largest variance function and optimise
// the weights again, until max d <= bound (1 + tolerance), or a limit:
// max_steps, time_limit, or rounding (no candidate left to add, or
// stalled_steps steps without a gain of the criterion),
// FEDOROV_LIMIT_REACHED. The decisions depend on the data only (the time
// limit only stops), so the same input gives the same design. A singular
// starting design is left unchanged with FEDOROV_NO_ADDITION. Storage that
// cannot be had is std::bad_alloc, which leaves the design unchanged.
RefineOutcome refine_design(const DesignCriterion &criterion, SupportDesign &design,
                            const RefineSettings &settings);

}  // namespace fedorov::refine

#endif
