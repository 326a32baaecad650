/* The checks of fedorov_design()'s Fisher matrices, done natively because
 * they visit every candidate: finite entries, symmetry and positive
 * semi-definiteness, each within tolerance times the matrix's largest
 * absolute entry. The candidates are split over the library's threads; the
 * first failing candidate is the same for every thread count. R turns it
 * into its error message. */
#include <cmath>
#include <cstddef>
#include <vector>

#include "parallel/threads.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "r_fedorov.h"

using std::fabs;
using std::isfinite;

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

namespace {

struct failure {
    int kind = MATRIX_OK;
    int candidate = 0; /* from 1 */
    int row = 0, column = 0;
};

/* The first failure among candidates [begin, end). */
failure check_range(const double *fisher, int p, std::size_t begin, std::size_t end, double relative, double *work,
                    int *perm) {
    const std::size_t entries = static_cast<std::size_t>(p) * static_cast<std::size_t>(p);
    failure f;
    for (std::size_t c = begin; c < end && f.kind == MATRIX_OK; c++) {
        const double *m = fisher + entries * c;
        double largest = 0.0;
        for (std::size_t k = 0; k < entries && f.kind == MATRIX_OK; k++) {
            if (!isfinite(m[k])) {
                f.kind = NOT_FINITE;
                f.row = static_cast<int>(k % static_cast<std::size_t>(p)) + 1;
                f.column = static_cast<int>(k / static_cast<std::size_t>(p)) + 1;
            } else if (fabs(m[k]) > largest) {
                largest = fabs(m[k]);
            }
        }
        const double tol = relative * largest;
        for (int j = 0; j < p && f.kind == MATRIX_OK; j++)
            for (int i = j + 1; i < p; i++)
                if (fabs(m[i + static_cast<std::size_t>(j) * p] - m[j + static_cast<std::size_t>(i) * p]) > tol) {
                    f.kind = NOT_SYMMETRIC;
                    f.row = i + 1;
                    f.column = j + 1;
                    break;
                }
        if (f.kind == MATRIX_OK) {
            /* The upper triangle, which the library keeps, made symmetric. */
            for (int j = 0; j < p; j++)
                for (int i = 0; i <= j; i++)
                    work[i + static_cast<std::size_t>(j) * p] = work[j + static_cast<std::size_t>(i) * p] =
                        m[i + static_cast<std::size_t>(j) * p];
            if (!semidefinite(work, p, tol, perm)) f.kind = NOT_SEMIDEFINITE;
        }
        if (f.kind != MATRIX_OK) f.candidate = static_cast<int>(c) + 1;
    }
    return f;
}

}  // namespace

SEXP fedorov_r_check_fisher(SEXP fisher, SEXP tolerance, SEXP threads) {
    SEXP dims = Rf_getAttrib(fisher, R_DimSymbol);
    const int p = INTEGER(dims)[0];
    const std::size_t ncand = static_cast<std::size_t>(INTEGER(dims)[2]);
    const double relative = Rf_asReal(tolerance);
    const std::size_t entries = static_cast<std::size_t>(p) * static_cast<std::size_t>(p);
    const double work_per_candidate = static_cast<double>(entries) * p;
    const int parts =
        fedorov::useful_parts(fedorov::resolve_thread_count(Rf_asInteger(threads)),
                              work_per_candidate * static_cast<double>(ncand), fedorov::default_thread_grain);
    /* R's allocator before any thread starts: an R error must not find one
     * running. Each part's work space is padded to its own cache lines. */
    const std::size_t work_stride = entries + 8;
    const std::size_t perm_stride = static_cast<std::size_t>(p) + 16;
    double *work =
        reinterpret_cast<double *>(R_alloc(work_stride * static_cast<std::size_t>(parts), sizeof(double)));
    int *perm = reinterpret_cast<int *>(R_alloc(perm_stride * static_cast<std::size_t>(parts), sizeof(int)));
    failure *found = reinterpret_cast<failure *>(R_alloc(static_cast<std::size_t>(parts), sizeof(failure)));
    const double *values = REAL(fisher);
    fedorov::run_parts(parts, [&](int part) {
        found[part] = check_range(values, p, fedorov::part_begin(ncand, parts, part),
                                  fedorov::part_begin(ncand, parts, part + 1), relative,
                                  work + work_stride * static_cast<std::size_t>(part),
                                  perm + perm_stride * static_cast<std::size_t>(part));
    });
    failure first;
    for (int part = 0; part < parts && first.kind == MATRIX_OK; part++) first = found[part];
    SEXP result = PROTECT(Rf_allocVector(INTSXP, 4));
    INTEGER(result)[0] = first.kind;
    INTEGER(result)[1] = first.candidate;
    INTEGER(result)[2] = first.row;
    INTEGER(result)[3] = first.column;
    UNPROTECT(1);
    return result;
}
