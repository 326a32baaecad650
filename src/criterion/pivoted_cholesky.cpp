#include "criterion/pivoted_cholesky.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace fedorov {

PivotedCholesky pivoted_cholesky(const std::vector<double> &a, int n, double tolerance) {
    PivotedCholesky out;
    out.inverse.assign(static_cast<std::size_t>(n) * n, 0.0);
    // Jacobi scaling: the pivots compare parameters of any scale.
    std::vector<double> scale(n, 0.0);
    for (int i = 0; i < n; i++) {
        const double diag = a[static_cast<std::size_t>(i) * n + i];
        if (!std::isfinite(diag) || diag < 0.0) {
            out.indefinite = true;
            return out;
        }
        scale[i] = diag > 0.0 ? 1.0 / std::sqrt(diag) : 0.0;
    }
    std::vector<double> s(static_cast<std::size_t>(n) * n);  // the Schur complement, scaled
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const double v = a[static_cast<std::size_t>(i) * n + j];
            if (!std::isfinite(v)) {
                out.indefinite = true;
                return out;
            }
            s[static_cast<std::size_t>(i) * n + j] = v * scale[i] * scale[j];
        }
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) order[i] = i;
    // l: column k of the factor in the rows order[k..], in the pivot order.
    std::vector<double> l(static_cast<std::size_t>(n) * n, 0.0);
    int k = 0;
    for (; k < n; k++) {
        int best = k;
        for (int i = k + 1; i < n; i++)
            if (s[static_cast<std::size_t>(order[i]) * n + order[i]] >
                s[static_cast<std::size_t>(order[best]) * n + order[best]])
                best = i;
        std::swap(order[k], order[best]);
        for (int c = 0; c < k; c++)
            std::swap(l[static_cast<std::size_t>(k) * n + c], l[static_cast<std::size_t>(best) * n + c]);
        const int pk = order[k];
        const double pivot = s[static_cast<std::size_t>(pk) * n + pk];
        if (!(pivot > tolerance)) break;
        const double root = std::sqrt(pivot);
        l[static_cast<std::size_t>(k) * n + k] = root;
        for (int i = k + 1; i < n; i++)
            l[static_cast<std::size_t>(i) * n + k] = s[static_cast<std::size_t>(order[i]) * n + pk] / root;
        for (int i = k + 1; i < n; i++)
            for (int j = k + 1; j < n; j++)
                s[static_cast<std::size_t>(order[i]) * n + order[j]] -=
                    l[static_cast<std::size_t>(i) * n + k] * l[static_cast<std::size_t>(j) * n + k];
    }
    out.rank = k;
    // What is left of a semi-definite matrix is within rounding of 0.
    for (int i = k; i < n; i++)
        for (int j = k; j < n; j++) {
            const double v = s[static_cast<std::size_t>(order[i]) * n + order[j]];
            if ((i == j && v < -tolerance) || (i != j && std::fabs(v) > tolerance)) out.indefinite = true;
        }
    // The rank x rank block's inverse L^-T L^-1, unscaled, in place of the
    // pivot rows and columns.
    const int r = k;
    std::vector<double> linv(static_cast<std::size_t>(r) * r, 0.0);
    for (int c = 0; c < r; c++) {
        linv[static_cast<std::size_t>(c) * r + c] = 1.0 / l[static_cast<std::size_t>(c) * n + c];
        for (int i = c + 1; i < r; i++) {
            double sum = 0.0;
            for (int m = c; m < i; m++)
                sum += l[static_cast<std::size_t>(i) * n + m] * linv[static_cast<std::size_t>(m) * r + c];
            linv[static_cast<std::size_t>(i) * r + c] = -sum / l[static_cast<std::size_t>(i) * n + i];
        }
    }
    for (int i = 0; i < r; i++)
        for (int j = 0; j <= i; j++) {
            double sum = 0.0;
            for (int m = i; m < r; m++)
                sum += linv[static_cast<std::size_t>(m) * r + i] * linv[static_cast<std::size_t>(m) * r + j];
            const int oi = order[i], oj = order[j];
            const double v = sum * scale[oi] * scale[oj];
            out.inverse[static_cast<std::size_t>(oi) * n + oj] = v;
            out.inverse[static_cast<std::size_t>(oj) * n + oi] = v;
        }
    return out;
}

}  // namespace fedorov
