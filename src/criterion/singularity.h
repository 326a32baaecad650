// Whether a design's Fisher matrix is singular, as the entry points decide
// it; lik itself keeps its contract (a nudged 1e-20 pivot, a determinant of
// either sign).
#ifndef FEDOROV_CRITERION_SINGULARITY_H
#define FEDOROV_CRITERION_SINGULARITY_H

#include "fedorov.h"

namespace fedorov {

// Whether the packed p x p matrix has a row of zeros, which lik reports as
// singular (and for which it returns -1e30).
bool has_zero_row(const double *packed, int p);

// Whether the design's Fisher matrix as lik last evaluated it (fisher and
// det) is singular: a row of zeros, a zero pivot that ludcmp had to nudge,
// or a determinant that is not positive and finite. Sends no message.
bool evaluated_as_singular(const POPROT *pop);

// When the candidates' matrices are so large or so small that a design's
// determinant lies beyond the range of a double (overflowing to an infinity,
// or underflowing to 0), sends a message saying so and what to do, and
// returns true; else sends nothing. The determinant's order of magnitude is
// taken as the product of the candidates' mean diagonal entries.
bool explain_determinant_range(const PROTOC *cands, int ncand);

}  // namespace fedorov

#endif
