// The designs the library takes as singular: one definition per use, each
// named for it. lik itself keeps its contract (a nudged 1e-20 pivot, a
// determinant of either sign); the refinement's criteria have theirs in
// InformationFactor::smallest_pivot, the precision and the exact designs in
// cholesky_relative_pivot (criterion/cholesky.h).
#ifndef FEDOROV_CRITERION_SINGULARITY_H
#define FEDOROV_CRITERION_SINGULARITY_H

#include <cmath>

#include "fedorov.h"

namespace fedorov {

// lik's: a row of zeros, no information on some parameter (lik then
// returns zero_row_criterion and leaves det and finv).
bool has_zero_row(const double *packed, int p);

// A determinant that a design's evaluation can stand on: positive and
// finite.
inline bool usable_determinant(double det) { return det > 0.0 && std::isfinite(det); }

// The entry points' (their exchange's start and end) and the D
// certificate's: the design's Fisher matrix as lik last evaluated it (fisher
// and det) has a row of zeros, a zero pivot that ludcmp had to nudge, or a
// determinant that is not usable. Sends no message.
bool singular_as_evaluated(const POPROT *pop);

// The entry points' closing check, after a usable determinant: the packed
// matrix is positive definite, every pivot of its Cholesky factorisation
// (Golub and Van Loan, Algorithm 4.2.1) positive and finite. A determinant
// alone cannot tell, as an even number of negative eigenvalues gives a
// positive one.
bool is_positive_definite(const double *packed, int p);

// The greedy start's, stricter, so that the exchange starts from a design
// it can steer by: no row of zeros, a usable determinant and every variance
// inflation factor F_ii (F^-1)_ii from least_inflation to below
// largest_inflation (1 for orthogonal parameters). Evaluates the design.
constexpr double least_inflation = 0.5;
constexpr double largest_inflation = 1e10;
bool fit_for_a_start(POPROT *pop);

// When the candidates' matrices are so large or so small that a design's
// determinant lies beyond the range of a double (overflowing to an infinity,
// or underflowing to 0), sends a message saying so and what to do, and
// returns true; else sends nothing. The determinant's order of magnitude is
// taken as the product of the candidates' mean diagonal entries.
bool explain_determinant_range(const PROTOC *cands, int ncand);

}  // namespace fedorov

#endif
