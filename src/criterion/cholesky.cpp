#include "criterion/cholesky.h"

#include <cmath>

#include "base/interruption.h"
#include "base/packed.h"

namespace fedorov {

bool cholesky_factor(const double *packed, int p, std::vector<double> &factor) {
    factor.assign(static_cast<std::size_t>(packed_size(p)), 0.0);
    for (int i = 0; i < p; i++) {
        interrupt_point(static_cast<double>(i) * i / 2);
        for (int j = 0; j <= i; j++) {
            double sum = packed[packed_index(i, j)];
            for (int k = 0; k < j; k++) sum -= factor[packed_index(i, k)] * factor[packed_index(j, k)];
            if (j < i) {
                factor[packed_index(i, j)] = sum / factor[packed_index(j, j)];
                continue;
            }
            const double diagonal = packed[packed_index(i, i)];
            if (!(sum > cholesky_relative_pivot * diagonal) || !std::isfinite(sum)) return false;
            factor[packed_index(i, i)] = std::sqrt(sum);
        }
    }
    return true;
}

double cholesky_log_det(const std::vector<double> &factor, int p) {
    double sum = 0.0;
    for (int i = 0; i < p; i++) sum += std::log(factor[packed_index(i, i)]);
    return 2.0 * sum;
}

std::vector<double> cholesky_inverse(const std::vector<double> &factor, int p) {
    // X = L^-1 (lower triangular) by forward substitution, column by column.
    std::vector<double> x(static_cast<std::size_t>(packed_size(p)), 0.0);
    for (int j = 0; j < p; j++) {
        interrupt_point(static_cast<double>(p - j) * (p - j) / 2);
        x[packed_index(j, j)] = 1.0 / factor[packed_index(j, j)];
        for (int i = j + 1; i < p; i++) {
            double sum = 0.0;
            for (int k = j; k < i; k++) sum -= factor[packed_index(i, k)] * x[packed_index(k, j)];
            x[packed_index(i, j)] = sum / factor[packed_index(i, i)];
        }
    }
    // (X' X)_ij = sum over k >= i of X_ki X_kj, for j <= i.
    std::vector<double> inverse(static_cast<std::size_t>(packed_size(p)), 0.0);
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) {
            double sum = 0.0;
            for (int k = i; k < p; k++) sum += x[packed_index(k, i)] * x[packed_index(k, j)];
            inverse[packed_index(i, j)] = sum;
        }
    return inverse;
}

}  // namespace fedorov
