/*
 * Inverts a matrix stored row by row, by factoring it into a lower triangle and then solving for
 * one unit vector per column.
 */
#include "spd_inverse.h"

#include <cmath>
#include <stdexcept>

namespace pkgen {

// Cholesky factorisation a = L L' (Golub & Van Loan, Algorithm 4.2.1), then
// the inverse column by column by forward and back substitution.
std::vector<double> spd_inverse(const std::vector<double> &a, int n) {
    std::vector<double> l(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; j++) {
        double diagonal = a[j * n + j];
        for (int k = 0; k < j; k++) diagonal -= l[j * n + k] * l[j * n + k];
        // Written as a negation so that NaN is rejected along with zero and negative pivots.
        if (!(diagonal > 0.0)) throw std::domain_error("variance matrix is not positive definite");
        l[j * n + j] = std::sqrt(diagonal);
        for (int i = j + 1; i < n; i++) {
            // Only the diagonal and lower triangle of a are read; symmetry is assumed, not
            // checked.
            double s = a[i * n + j];
            for (int k = 0; k < j; k++) s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / l[j * n + j];
        }
    }
    std::vector<double> inverse(static_cast<size_t>(n) * n, 0.0);
    std::vector<double> y(n);
    for (int c = 0; c < n; c++) {
        for (int i = 0; i < n; i++) {
            double s = (i == c) ? 1.0 : 0.0;
            for (int k = 0; k < i; k++) s -= l[i * n + k] * y[k];
            y[i] = s / l[i * n + i];
        }
        // Solves with L', hence the swapped index l[k * n + i], from the last row up because each
        // row needs those below it.
        for (int i = n - 1; i >= 0; i--) {
            double s = y[i];
            for (int k = i + 1; k < n; k++) s -= l[k * n + i] * inverse[k * n + c];
            inverse[i * n + c] = s / l[i * n + i];
        }
    }
    return inverse;
}

}  // namespace pkgen
