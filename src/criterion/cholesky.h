// Cholesky factorisation of a packed symmetric positive definite matrix, for
// the operations that need M^-1 or log det M of a design's Fisher matrix
// without the messages and pivot nudging of the LU path (lik).
#ifndef FEDOROV_CRITERION_CHOLESKY_H
#define FEDOROV_CRITERION_CHOLESKY_H

#include <vector>

namespace fedorov {

// The singular design of the predicted precision and the exact designs: a
// pivot at most this times its diagonal entry.
constexpr double cholesky_relative_pivot = 1e-13;

// The lower factor L of a = L L' (Cholesky-Banachiewicz, row by row), packed
// like a. Fails (returns false) when a pivot is not positive and finite or
// at most cholesky_relative_pivot times its diagonal entry: a is then
// singular to working precision (a design that carries no information on
// some combination of the parameters).
bool cholesky_factor(const double *packed, int p, std::vector<double> &factor);

// log det a = 2 sum log L_ii.
double cholesky_log_det(const std::vector<double> &factor, int p);

// a^-1 = L^-T L^-1, packed, from the factor.
std::vector<double> cholesky_inverse(const std::vector<double> &factor, int p);

}  // namespace fedorov

#endif
