// Dense p x p matrices (row-major) beside the packed ones, for the criteria
// whose variance functions and Hessians need products of M^-1 with other
// matrices.
#ifndef FEDOROV_CRITERION_DENSE_MATRIX_H
#define FEDOROV_CRITERION_DENSE_MATRIX_H

#include <cstddef>
#include <vector>

#include "base/packed.h"

namespace fedorov {

// The dense matrix of a packed symmetric one.
inline std::vector<double> unpacked(const double *packed, int p) {
    std::vector<double> dense(static_cast<std::size_t>(p) * p);
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) dense[i * p + j] = dense[j * p + i] = packed[packed_index(i, j)];
    return dense;
}

// The lower triangle of a dense symmetric matrix, packed.
inline std::vector<double> packed_of(const std::vector<double> &dense, int p) {
    std::vector<double> packed(packed_size(p));
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) packed[packed_index(i, j)] = dense[i * p + j];
    return packed;
}

// a b, both dense p x p.
inline std::vector<double> product(const std::vector<double> &a, const std::vector<double> &b, int p) {
    std::vector<double> c(static_cast<std::size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++)
        for (int k = 0; k < p; k++)
            for (int j = 0; j < p; j++) c[i * p + j] += a[i * p + k] * b[k * p + j];
    return c;
}

// tr(a b) of dense p x p matrices.
inline double trace_of_product(const double *a, const double *b, int p) {
    double s = 0.0;
    for (int i = 0; i < p; i++)
        for (int k = 0; k < p; k++) s += a[i * p + k] * b[k * p + i];
    return s;
}

}  // namespace fedorov

#endif
