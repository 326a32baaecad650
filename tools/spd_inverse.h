// Inverse of a small symmetric positive definite matrix.
#ifndef FEDOROV_TOOLS_SPD_INVERSE_H
#define FEDOROV_TOOLS_SPD_INVERSE_H

#include <vector>

namespace pkgen {

// a: n x n row-major, symmetric positive definite. Returns its inverse,
// row-major, or throws std::domain_error when a is not positive definite.
std::vector<double> spd_inverse(const std::vector<double> &a, int n);

}  // namespace pkgen

#endif
