// The exact design of n whole subjects that efficient rounding makes from an
// approximate design, for candidates scaled by samples or by a budget.
#ifndef FEDOROV_EXACT_EXACT_DESIGN_H
#define FEDOROV_EXACT_EXACT_DESIGN_H

#include "fedorov.h"

namespace fedorov {

// How the candidates' matrices are scaled: each holds the information of
// budget / cost_c subjects, cost_c being costs[c] (0-based) or, with costs
// null, the candidate's ntps (then budget is N).
struct SubjectScale {
    double budget;
    const double *costs;
};

// fedorov_exact_design over ncand candidates of the scale (checked as it
// checks them; N is the budget's name in the messages of the samples scale,
// and must be whole there), *spent the exact design's cost unless null.
int exact_design(const PROTOC *cands, int ncand, const SubjectScale &scale, int nprot, const int *candidates,
                 const double *frequencies, int n, int *counts, double *fisher, fedorov_exact *out, double *spent);

}  // namespace fedorov

#endif
