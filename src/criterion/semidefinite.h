// Whether a Fisher information matrix is positive semi-definite, as every
// one is: every route by which candidates reach a run (a file, memory, the R
// package's arrays) refuses a matrix that is not, with the same test.
#ifndef FEDOROV_CRITERION_SEMIDEFINITE_H
#define FEDOROV_CRITERION_SEMIDEFINITE_H

#include <cstddef>
#include <vector>

#include "fedorov.h"

namespace fedorov {

// A matrix counts as positive semi-definite within this much of its largest
// absolute entry, which rounding in the model's computation may take.
constexpr double semidefinite_tolerance = 1e-8;

// The quick test on u, the upper triangle of a copy of a symmetric matrix
// (column-major, order p): LDL^T without pivoting (Golub and Van Loan,
// "Matrix Computations", 4.1.2), right-looking. A pivot above tol is
// eliminated; one within tol whose whole remaining row is within tol is left
// out, which changes the trailing block by at most tol per entry. True shows
// the matrix within tol of a positive semi-definite one; false leaves the
// verdict to semidefinite_pivoted. A zero multiplier is skipped (the matrices
// of many models are block diagonal), which changes no entry.
bool clearly_semidefinite(double *u, std::size_t p, double tol);

// Cholesky factorisation with diagonal pivoting (Higham, "Accuracy and
// Stability of Numerical Algorithms", section 10.3) on the lower triangle of
// a, column-major of order p: a positive semi-definite matrix leaves, once
// no pivot exceeds tol, a Schur complement whose entries are all within tol;
// a negative diagonal entry of a Schur complement shows an indefinite matrix.
bool semidefinite_pivoted(double *a, int p, double tol);

// Both tests on the packed symmetric matrix (its lower triangle, p(p+1)/2
// entries), with tol = relative * its largest absolute entry; work is the
// p x p storage they use.
bool is_semidefinite(const double *packed, int p, double relative, std::vector<double> &work);

// The first candidate (0-based) whose matrix is not positive semi-definite
// within semidefinite_tolerance, or -1.
int first_not_semidefinite(const PROTOC *cands, int ncand);

// Whether the packed symmetric p x p matrix is positive definite: every
// pivot of its Cholesky factorisation (Golub and Van Loan, Algorithm 4.2.1)
// positive and finite.
bool is_positive_definite(const double *packed, int p);

// The refusal of candidate (0-based) of the candidate file path, whose
// matrix is not positive semi-definite: its message, FEDOROV_FILE_ERROR.
int refuse_not_semidefinite(const char *path, int candidate);

}  // namespace fedorov

#endif
