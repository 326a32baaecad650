// The D-criterion of the exchange algorithm for the library's own code: lik
// and ludcmp without their doors (a failed allocation raises to the boundary
// of the operation that the host called).
#ifndef FEDOROV_CRITERION_CRITERION_H
#define FEDOROV_CRITERION_CRITERION_H

#include "fedorov.h"

namespace fedorov {

// ludcmp.
int lu_decompose(double **a, int n, int *indx, double *d);

// lik: the design's fisher, det and finv, and the determinant.
double evaluate_design(POPROT *pop);

// The value lik returns for a Fisher matrix with a row of zeros: below every
// determinant it computes.
constexpr double zero_row_criterion = -1e30;

}  // namespace fedorov

#endif
