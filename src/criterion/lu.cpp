// LU decomposition by Crout's method with implicit partial pivoting
// (Press et al., Numerical Recipes, section 2.3), 0-based.
#include <cmath>

#include "base/allocation.h"
#include "base/boundary.h"
#include "base/interruption.h"
#include "base/messages.h"
#include "criterion/criterion.h"

namespace fedorov {

int lu_decompose(double **a, int n, int *indx, double *d) {
    *d = 1.0;
    // scale[i] = 1 / (largest magnitude of row i): pivots are compared as if
    // every row had been scaled to a largest entry of 1.
    WorkArray<double> scale(element_count(n));
    FEDOROV_CHECK(scale.get()!=NULL);
    if (n <= 0) return 0;

    for (int i = 0; i < n; i++) {
        double largest = 0.0;
        for (int j = 0; j < n; j++) {
            const double magnitude = std::fabs(a[i][j]);
            if (magnitude > largest) largest = magnitude;  // NaN never wins
        }
        if (largest == 0.0) {
            emit_message("Singular matrix in routine ludcmp \n");
            return 1;
        }
        scale[i] = 1.0 / largest;
    }

    for (int j = 0; j < n; j++) {
        // Column j costs about j n multiply-adds: a large n is stopped
        // within a column when the host asks.
        interrupt_point(static_cast<double>(j) * n);
        for (int i = 0; i < j; i++) {
            double sum = a[i][j];
            for (int k = 0; k < i; k++) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double best = 0.0;
        int pivot = j;  // kept when no scaled value is a number
        for (int i = j; i < n; i++) {
            double sum = a[i][j];
            for (int k = 0; k < j; k++) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double scaled = scale[i] * std::fabs(sum);
            if (scaled >= best) {  // ties go to the last row
                best = scaled;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 0; k < n; k++) {
                const double held = a[pivot][k];
                a[pivot][k] = a[j][k];
                a[j][k] = held;
            }
            *d = -(*d);
            scale[pivot] = scale[j];
        }
        indx[j] = pivot;
        // A zero pivot is nudged so the factorisation goes on; the
        // determinant then comes out tiny rather than exactly zero.
        if (a[j][j] == 0.0) a[j][j] = 1e-20;
        if (j != n - 1) {
            const double reciprocal = 1.0 / a[j][j];
            for (int i = j + 1; i < n; i++) a[i][j] *= reciprocal;
        }
    }
    return 0;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int ludcmp(double **a, int n, int *indx, double *d) {
    return fedorov::record_operation("work storage of ludcmp",
                                     [&] { return fedorov::lu_decompose(a, n, indx, d); });
}

FEDOROV_API void lubksb(double **a, int n, int *indx, double *b) {
    // Forward substitution skips the leading zeros of the permuted b.
    int first_nonzero = -1;
    for (int i = 0; i < n; i++) {
        const int row = indx[i];
        double sum = b[row];
        b[row] = b[i];
        if (first_nonzero >= 0) {
            for (int k = first_nonzero; k < i; k++) sum -= a[i][k] * b[k];
        } else if (sum != 0.0) {  // NaN counts as nonzero
            first_nonzero = i;
        }
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; i--) {
        double sum = b[i];
        for (int k = i + 1; k < n; k++) sum -= a[i][k] * b[k];
        b[i] = sum / a[i][i];
    }
}

}  // extern "C"
