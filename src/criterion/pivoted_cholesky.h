// Cholesky factorisation with diagonal pivoting of a symmetric positive
// semi-definite matrix, stopped at its numerical rank (Higham, Accuracy and
// Stability of Numerical Algorithms, 2002, sec. 10.3): the generalised
// inverse of a singular block, and the test that a matrix is semi-definite.
#ifndef FEDOROV_CRITERION_PIVOTED_CHOLESKY_H
#define FEDOROV_CRITERION_PIVOTED_CHOLESKY_H

#include <vector>

namespace fedorov {

struct PivotedCholesky {
    int rank = 0;
    // A pivot or a remaining entry showed the matrix indefinite (below
    // -tolerance of the scaled diagonal), or an entry was not finite.
    bool indefinite = false;
    // A symmetric reflexive generalised inverse A^- (A A^- A = A), dense
    // n x n row-major: the inverse of the factored rank x rank block,
    // zero elsewhere.
    std::vector<double> inverse;
};

// Factors the dense symmetric n x n matrix a, scaled first to a unit
// diagonal (an entry of 0 on the diagonal leaves its row out), taking at
// each step the largest remaining diagonal entry, until every remaining one
// is at most tolerance.
PivotedCholesky pivoted_cholesky(const std::vector<double> &a, int n, double tolerance);

}  // namespace fedorov

#endif
