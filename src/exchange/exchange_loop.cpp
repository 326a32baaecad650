// Fedorov's exchange algorithm: alternately add the candidate of largest
// variance function and optimise the frequencies, logging every iteration.
#include <cmath>
#include <cstdlib>

#include "exchange/exchange_run.h"
#include "exchange/thresholds.h"
#include "fedorov.h"
#include "records/alloc_check.h"
#include "records/packed.h"
#include "report/messages.h"

namespace fedorov {
namespace {

constexpr int iteration_cap = 100;
constexpr int attempt_cap = 100;
// ludcmp's replacement of a zero pivot.
constexpr double nudged_pivot = 1e-20;

bool positive_and_finite(double det) { return det > 0.0 && std::isfinite(det); }

int no_addition() {
    emit_message("Unable to find a new protocol to add \n");
    return FEDOROV_NO_ADDITION;
}

bool has_zero_row(const POPROT *pop) {
    const int p = pop->npar;
    for (int i = 0; i < p; i++) {
        bool zero = true;
        for (int j = 0; j < p && zero; j++)
            zero = pop->fisher[i >= j ? packed_index(i, j) : packed_index(j, i)] == 0.0;
        if (zero) return true;
    }
    return false;
}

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
    } work{matrix_create(p, p)};
    WorkArray<int> permutation(element_count(p));
    FEDOROV_CHECK(permutation.get()!=NULL);
    double **m = work.mat->m;
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) m[i][j] = m[j][i] = pop->fisher[packed_index(i, j)];
    double parity = 0.0;
    if (ludcmp(m, p, permutation.get(), &parity) == 1) return true;
    for (int i = 0; i < p; i++)
        if (m[i][i] == nudged_pivot) return true;
    return false;
}

}  // namespace

bool evaluated_as_singular(const POPROT *pop) {
    return !positive_and_finite(pop->det) || has_zero_row(pop) || needs_nudged_pivot(pop);
}

int run_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer,
                 const ExchangeRules &rules) {
    double v = lik(pop);
    if (!observer.record(pop, -1)) return observer.stop_status();
    // A start whose criterion was computed (v not below the threshold) but
    // whose matrix is singular would steer the additions by a meaningless
    // inverse; the designs without a usable matrix at all keep their path.
    if (rules.refuse_singular && !(v < unusable_criterion) && evaluated_as_singular(pop))
        return no_addition();
    int iteration = 0;
    int attempts = 0;
    for (;;) {
        attempts++;
        const bool nothing_to_add = ajout(cands, pop, ncand) == 1;
        // A design without a usable Fisher matrix: only adding can help, and
        // its criterion is not evaluated again here.
        if (v < unusable_criterion) {
            if (attempts < attempt_cap) continue;
            return no_addition();
        }
        if (nothing_to_add) {
            if (rules.refuse_singular && !positive_and_finite(pop->det)) return no_addition();
            return iteration;
        }
        if (doptimal(pop, cands) < 0) return FEDOROV_NO_CONVERGENCE;
        tassement(pop);
        if (!observer.record(pop, iteration)) return observer.stop_status();
        if (pop->np > packed_size(pop->npar)) {
            index_limit();
            return FEDOROV_TOO_MANY;
        }
        iteration++;
        v = lik(pop);
        if (iteration >= iteration_cap) {
            if (rules.refuse_singular && !positive_and_finite(pop->det)) return no_addition();
            return iteration;
        }
        attempts = 0;
    }
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int main_opt(const PROTOC *cands, POPROT *pop, const char *path, int ncand) {
    fedorov::ResultsFileObserver results(path);
    return fedorov::run_exchange(cands, pop, ncand, results, fedorov::ExchangeRules{});
}

}  // extern "C"
