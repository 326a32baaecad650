/* The checks of fedorov_design()'s Fisher matrices, done natively because
 * they visit every candidate: finite entries, symmetry and positive
 * semi-definiteness, each within tolerance times the matrix's largest
 * absolute entry. R turns the first failure into its error message. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <R.h>
#include <Rinternals.h>

#include "r_fedorov.h"

enum { MATRIX_OK = 0, NOT_FINITE = 1, NOT_SYMMETRIC = 2, NOT_SEMIDEFINITE = 3 };

/* Cholesky factorisation with diagonal pivoting (Higham, "Accuracy and
 * Stability of Numerical Algorithms", section 10.3) on a, a symmetric work
 * copy of order p, column-major: a positive semi-definite matrix leaves, once
 * no pivot exceeds tol, a Schur complement whose entries are all within tol;
 * a negative diagonal entry of a Schur complement shows an indefinite
 * matrix. */
static int semidefinite(double *a, int p, double tol, int *perm) {
    for (int i = 0; i < p; i++) perm[i] = i;
    /* Rows and columns are swapped through perm; both copies of an entry
     * are kept up to date. */
#define A(i, j) a[(size_t)perm[i] + (size_t)perm[j] * (size_t)p]
    for (int k = 0; k < p; k++) {
        int q = k;
        for (int i = k; i < p; i++) {
            if (A(i, i) < -tol) return 0;
            if (A(i, i) > A(q, q)) q = i;
        }
        const int swapped = perm[k];
        perm[k] = perm[q];
        perm[q] = swapped;
        const double pivot = A(k, k);
        if (pivot <= tol) {
            for (int j = k; j < p; j++)
                for (int i = j + 1; i < p; i++)
                    if (fabs(A(i, j)) > tol) return 0;
            return 1;
        }
        for (int j = k + 1; j < p; j++) {
            const double factor = A(j, k) / pivot;
            for (int i = j; i < p; i++) {
                const double updated = A(i, j) - A(i, k) * factor;
                A(i, j) = updated;
                A(j, i) = updated;
            }
        }
    }
    return 1;
#undef A
}

SEXP fedorov_r_check_fisher(SEXP fisher, SEXP tolerance) {
    SEXP dims = getAttrib(fisher, R_DimSymbol);
    const int p = INTEGER(dims)[0];
    const int ncand = INTEGER(dims)[2];
    const double relative = asReal(tolerance);
    const size_t entries = (size_t)p * (size_t)p;
    double *work = (double *)R_alloc(entries, sizeof(double));
    int *perm = (int *)R_alloc((size_t)p, sizeof(int));
    SEXP failure = PROTECT(allocVector(INTSXP, 4));
    int *f = INTEGER(failure);
    f[0] = MATRIX_OK;
    f[1] = f[2] = f[3] = 0;
    for (int c = 0; c < ncand && f[0] == MATRIX_OK; c++) {
        const double *m = REAL(fisher) + entries * (size_t)c;
        double largest = 0.0;
        for (size_t k = 0; k < entries && f[0] == MATRIX_OK; k++) {
            if (!isfinite(m[k])) {
                f[0] = NOT_FINITE;
                f[2] = (int)(k % (size_t)p) + 1;
                f[3] = (int)(k / (size_t)p) + 1;
            } else if (fabs(m[k]) > largest) {
                largest = fabs(m[k]);
            }
        }
        const double tol = relative * largest;
        for (int j = 0; j < p && f[0] == MATRIX_OK; j++)
            for (int i = j + 1; i < p; i++)
                if (fabs(m[i + (size_t)j * p] - m[j + (size_t)i * p]) > tol) {
                    f[0] = NOT_SYMMETRIC;
                    f[2] = i + 1;
                    f[3] = j + 1;
                    break;
                }
        if (f[0] == MATRIX_OK) {
            /* The upper triangle, which the library keeps, made symmetric. */
            for (int j = 0; j < p; j++)
                for (int i = 0; i <= j; i++)
                    work[i + (size_t)j * p] = work[j + (size_t)i * p] = m[i + (size_t)j * p];
            if (!semidefinite(work, p, tol, perm)) f[0] = NOT_SEMIDEFINITE;
        }
        if (f[0] != MATRIX_OK) f[1] = c + 1;
    }
    UNPROTECT(1);
    return failure;
}
