#include "criterion/singularity.h"

#include <cmath>
#include <cstdlib>

#include "base/allocation.h"
#include "base/packed.h"
#include "criterion/criterion.h"
#include "records/records.h"

namespace fedorov {
namespace {

// ludcmp's replacement of a zero pivot.
constexpr double nudged_pivot = 1e-20;

// The factorisation that lik made, made again on a copy: a pivot equal to
// ludcmp's nudge stands for an exact zero, a rank-deficient matrix.
bool needs_nudged_pivot(const POPROT *pop) {
    const int p = pop->npar;
    struct ScopedMatrix {
        matrix *mat;
        ~ScopedMatrix() {
            matrix_destroy(mat);
            std::free(mat);
        }
    } work{allocate_matrix(p, p)};
    WorkArray<int> permutation(element_count(p));
    FEDOROV_CHECK(permutation.get()!=NULL);
    double **m = work.mat->m;
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) m[i][j] = m[j][i] = pop->fisher[packed_index(i, j)];
    double parity = 0.0;
    if (lu_decompose(m, p, permutation.get(), &parity) == 1) return true;
    for (int i = 0; i < p; i++)
        if (m[i][i] == nudged_pivot) return true;
    return false;
}

}  // namespace

bool has_zero_row(const double *packed, int p) {
    for (int i = 0; i < p; i++) {
        bool zero = true;
        for (int j = 0; j < p && zero; j++) zero = packed[i >= j ? packed_index(i, j) : packed_index(j, i)] == 0.0;
        if (zero) return true;
    }
    return false;
}

bool singular_as_evaluated(const POPROT *pop) {
    return !usable_determinant(pop->det) || has_zero_row(pop->fisher, pop->npar) || needs_nudged_pivot(pop);
}

bool fit_for_a_start(POPROT *pop) {
    const int p = pop->npar;
    POPROT_calculefisher(pop);
    if (has_zero_row(pop->fisher, p)) return false;
    if (!usable_determinant(evaluate_design(pop))) return false;
    for (int i = 0; i < p; i++) {
        const double inflation = pop->fisher[packed_index(i, i)] * pop->finv[packed_index(i, i)];
        if (!(inflation >= least_inflation && inflation < largest_inflation)) return false;
    }
    return true;
}

}  // namespace fedorov
