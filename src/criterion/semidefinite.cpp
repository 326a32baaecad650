#include "criterion/semidefinite.h"

#include <cmath>
#include <utility>

#include "base/failure.h"
#include "base/packed.h"

namespace fedorov {

bool clearly_semidefinite(double *u, std::size_t p, double tol) {
    for (std::size_t k = 0; k < p; k++) {
        const double pivot = u[k + k * p];
        if (pivot > tol) {
            const double inverse = 1.0 / pivot;
            for (std::size_t j = k + 1; j < p; j++) {
                const double ukj = u[k + j * p];
                if (ukj == 0.0) continue;
                const double factor = ukj * inverse;
                double *column_j = u + j * p;
                for (std::size_t i = k + 1; i <= j; i++) column_j[i] -= u[k + i * p] * factor;
            }
            continue;
        }
        if (pivot < -tol) return false;
        for (std::size_t j = k + 1; j < p; j++)
            if (std::fabs(u[k + j * p]) > tol) return false;
    }
    return true;
}

// Rows and columns are swapped in place (as LAPACK's dsyswapr does on a
// lower triangle), so every inner loop runs down a column.
bool semidefinite_pivoted(double *a, int p, double tol) {
    const std::size_t order = static_cast<std::size_t>(p);
    auto at = [a, order](std::size_t i, std::size_t j) -> double & { return a[i + j * order]; };
    for (std::size_t k = 0; k < order; k++) {
        // The largest diagonal entry, the first of equals, without a branch
        // on the data.
        std::size_t q = k;
        double largest = at(k, k);
        bool negative = false;
        for (std::size_t i = k; i < order; i++) {
            const double d = at(i, i);
            negative |= d < -tol;
            const bool larger = d > largest;
            q = larger ? i : q;
            largest = larger ? d : largest;
        }
        if (negative) return false;
        if (q != k) {
            for (std::size_t j = 0; j < k; j++) std::swap(at(k, j), at(q, j));
            std::swap(at(k, k), at(q, q));
            for (std::size_t i = k + 1; i < q; i++) std::swap(at(i, k), at(q, i));
            for (std::size_t i = q + 1; i < order; i++) std::swap(at(i, k), at(i, q));
        }
        const double pivot = at(k, k);
        if (pivot <= tol) {
            for (std::size_t j = k; j < order; j++)
                for (std::size_t i = j + 1; i < order; i++)
                    if (std::fabs(at(i, j)) > tol) return false;
            return true;
        }
        const double *column_k = &at(0, k);
        for (std::size_t j = k + 1; j < order; j++) {
            const double factor = column_k[j] / pivot;
            double *column_j = &at(0, j);
            for (std::size_t i = j; i < order; i++) column_j[i] -= column_k[i] * factor;
        }
    }
    return true;
}

bool is_semidefinite(const double *packed, int p, double relative, std::vector<double> &work) {
    const std::size_t order = static_cast<std::size_t>(p);
    work.resize(order * order);
    double largest = 0.0;
    for (std::size_t e = 0, entries = order * (order + 1) / 2; e < entries; e++)
        largest = std::fabs(packed[e]) > largest ? std::fabs(packed[e]) : largest;
    const double tol = relative * largest;
    // The whole symmetric matrix, column-major: the quick test reads its
    // upper triangle, the pivoted one its lower.
    auto fill = [&] {
        for (std::size_t i = 0; i < order; i++)
            for (std::size_t j = 0; j <= i; j++)
                work[i + j * order] = work[j + i * order] =
                    packed[packed_index(static_cast<int>(i), static_cast<int>(j))];
    };
    fill();
    if (clearly_semidefinite(work.data(), order, tol)) return true;
    fill();
    return semidefinite_pivoted(work.data(), p, tol);
}

int first_not_semidefinite(const PROTOC *cands, int ncand) {
    if (ncand < 1) return -1;
    const int p = cands[0].npar;
    // About p^3 / 3 multiply-adds a matrix: beside reading its p^2 numbers
    // from a file, little below p = 100.
    std::vector<double> square;
    for (int c = 0; c < ncand; c++)
        if (!is_semidefinite(cands[c].fisher, p, semidefinite_tolerance, square)) return c;
    return -1;
}

bool is_positive_definite(const double *packed, int p) {
    std::vector<double> factor(packed, packed + packed_size(p));
    for (int j = 0; j < p; j++) {
        double *row_j = &factor[static_cast<std::size_t>(packed_index(j, 0))];
        for (int k = 0; k < j; k++) {
            const double *row_k = &factor[static_cast<std::size_t>(packed_index(k, 0))];
            double sum = row_j[k];
            for (int m = 0; m < k; m++) sum -= row_j[m] * row_k[m];
            row_j[k] = sum / row_k[k];
        }
        double pivot = row_j[j];
        for (int m = 0; m < j; m++) pivot -= row_j[m] * row_j[m];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
        row_j[j] = std::sqrt(pivot);
    }
    return true;
}

int refuse_not_semidefinite(const char *path, int candidate) {
    return fail(FEDOROV_FILE_ERROR, nullptr,
                "Error in candidate file [%s], candidate %d: its matrix is not positive semi-definite (within %g "
                "times its largest entry); a Fisher information matrix always is: check its signs, and p",
                path, candidate + 1, semidefinite_tolerance);
}

}  // namespace fedorov
