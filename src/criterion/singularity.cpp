#include "criterion/singularity.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/allocation.h"
#include "base/messages.h"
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

bool explain_determinant_range(const PROTOC *cands, int ncand) {
    if (ncand < 1) return false;
    const int p = cands[0].npar;
    // log10 of the product of the mean diagonal entries, one parameter at a
    // time, so that the product itself never has to be a double.
    double order = 0.0;
    for (int i = 0; i < p; i++) {
        double sum = 0.0;
        for (int k = 0; k < ncand; k++) sum += cands[k].fisher[packed_index(i, i)];
        const double mean = sum / ncand;
        if (!(mean > 0.0) || !std::isfinite(mean)) return false;
        order += std::log10(mean);
    }
    // Beyond about 1e+-300 the determinant overflows or loses every digit.
    constexpr double representable = 300.0;
    if (std::fabs(order) <= representable) return false;
    const double per_parameter = order / p;
    emit_messagef(
        "The determinants of the designs are about 1e%+.0f, beyond the range of a double: the candidates' "
        "matrices are too %s (their diagonal entries are about 1e%+.0f for p = %d). Multiply every matrix by a "
        "common factor near 1e%+.0f, which changes no design\n",
        order, order > 0 ? "large" : "small", per_parameter, p, -per_parameter);
    return true;
}

}  // namespace fedorov
