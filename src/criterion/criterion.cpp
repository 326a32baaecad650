// The D-criterion of a population protocol: the frequency-weighted Fisher
// matrix, its determinant and its packed inverse.
#include <cstdlib>

#include "criterion/criterion.h"

#include "base/interruption.h"
#include "base/allocation.h"
#include "base/boundary.h"
#include "base/packed.h"
#include "criterion/variance_function.h"
#include "records/records.h"

using fedorov::element_count;
using fedorov::packed_index;
using fedorov::packed_size;
using fedorov::WorkArray;

namespace {

// Work matrix of one evaluation, released on every path.
struct ScopedMatrix {
    matrix *mat;
    explicit ScopedMatrix(int order) : mat(fedorov::allocate_matrix(order, order)) {}
    ~ScopedMatrix() {
        matrix_destroy(mat);
        std::free(mat);
    }
    ScopedMatrix(const ScopedMatrix &) = delete;
    ScopedMatrix &operator=(const ScopedMatrix &) = delete;
};

void weighted_fisher_sum(POPROT *pop) {
    const int entries = packed_size(pop->npar);
    for (int e = 0; e < entries; e++) {
        pop->fisher[e] = 0.0;
        for (int i = 0; i < pop->np; i++) pop->fisher[e] += pop->freq[i] * pop->pind[i].fisher[e];
    }
}

}  // namespace

namespace fedorov {

double evaluate_design(POPROT *pop) {
    const int p = pop->npar;
    ScopedMatrix work(p);
    WorkArray<int> permutation(element_count(p));
    FEDOROV_CHECK(permutation.get()!=NULL);
    WorkArray<double> column(element_count(p));
    FEDOROV_CHECK(column.get()!=NULL);
    double parity = 0.0;

    weighted_fisher_sum(pop);
    double **m = work.mat->m;
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) m[i][j] = m[j][i] = pop->fisher[packed_index(i, j)];

    // A row of zeros: the design carries no information on some parameter.
    // -1e30 ranks it below every design whose determinant was computed.
    if (lu_decompose(m, p, permutation.get(), &parity) == 1) return zero_row_criterion;

    double det = parity;
    for (int i = 0; i < p; i++) det *= m[i][i];
    pop->det = det;

    // Column o of the inverse gives the packed row o: elements (o, 0..o).
    for (int o = 0; o < p; o++) {
        interrupt_point(static_cast<double>(p) * p);
        for (int j = 0; j < p; j++) column[j] = 0.0;
        column[o] = 1.0;
        lubksb(m, p, permutation.get(), column.get());
        for (int j = 0; j <= o; j++) pop->finv[packed_index(o, j)] = column[j];
    }
    return det;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void POPROT_calculefisher(POPROT *pop) { weighted_fisher_sum(pop); }

FEDOROV_API double lik(POPROT *pop) {
    return fedorov::record_operation("work storage of lik", [&] { return fedorov::evaluate_design(pop); });
}

FEDOROV_API double matrace(int k, const PROTOC *cands, const POPROT *pop) {
    return fedorov::variance_function(cands[k].fisher, pop->finv, cands[0].npar);
}

}  // extern "C"
