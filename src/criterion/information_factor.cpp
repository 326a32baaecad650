// Cholesky factorisation of the Jacobi-scaled information matrix (Golub and
// Van Loan, Algorithm 4.2.1), its inverse and the whitening transform.
#include "criterion/information_factor.h"

#include <cmath>

#include "base/packed.h"

namespace fedorov {

bool InformationFactor::factor(const std::vector<double> &packed, int p) {
    std::vector<double> scale(p), l(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++) {
        const double diag = packed[packed_index(i, i)];
        if (!(diag > 0.0) || !std::isfinite(diag)) return false;
        scale[i] = 1.0 / std::sqrt(diag);
    }
    double log_det = 0.0;
    for (int j = 0; j < p; j++) {
        double d = packed[packed_index(j, j)] * scale[j] * scale[j];
        for (int k = 0; k < j; k++) d -= l[j * p + k] * l[j * p + k];
        // A pivot lost to cancellation: M is singular to working precision.
        if (!(d > smallest_pivot)) return false;
        const double root = std::sqrt(d);
        l[j * p + j] = root;
        log_det += 2.0 * std::log(root) - 2.0 * std::log(scale[j]);
        for (int i = j + 1; i < p; i++) {
            double s = packed[packed_index(i, j)] * scale[i] * scale[j];
            for (int k = 0; k < j; k++) s -= l[i * p + k] * l[j * p + k];
            l[i * p + j] = s / root;
        }
    }
    log_det_ = log_det;

    // L^-1 by forward substitution, column after column, then C = L^-1 D^-1/2.
    std::vector<double> linv(static_cast<size_t>(p) * p, 0.0);
    for (int c = 0; c < p; c++) {
        linv[c * p + c] = 1.0 / l[c * p + c];
        for (int i = c + 1; i < p; i++) {
            double s = 0.0;
            for (int k = c; k < i; k++) s += l[i * p + k] * linv[k * p + c];
            linv[i * p + c] = -s / l[i * p + i];
        }
    }
    whitening_.assign(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) whitening_[i * p + j] = linv[i * p + j] * scale[j];

    // M^-1 = C' C.
    inverse_.assign(packed_size(p), 0.0);
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) {
            double s = 0.0;
            for (int k = i; k < p; k++) s += whitening_[k * p + i] * whitening_[k * p + j];
            inverse_[packed_index(i, j)] = s;
        }
    return true;
}

void whiten(const std::vector<double> &whitening, const double *packed_f, int p, std::vector<double> &b,
            std::vector<double> &work) {
    // work = C F (C lower triangular), then b = work C'.
    work.assign(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++) {
            double s = 0.0;
            for (int k = 0; k <= i; k++) {
                const double f = k >= j ? packed_f[packed_index(k, j)] : packed_f[packed_index(j, k)];
                s += whitening[i * p + k] * f;
            }
            work[i * p + j] = s;
        }
    b.assign(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) {
            double s = 0.0;
            for (int k = 0; k <= j; k++) s += work[i * p + k] * whitening[j * p + k];
            b[i * p + j] = s;
            b[j * p + i] = s;
        }
}

double frobenius(const double *a, const double *b, int p) {
    double s = 0.0;
    const int n = p * p;
    for (int e = 0; e < n; e++) s += a[e] * b[e];
    return s;
}

}  // namespace fedorov
