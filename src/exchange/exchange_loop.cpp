// Fedorov's exchange algorithm: alternately add the candidate of largest
// variance function and optimise the frequencies, logging every iteration.
#include <cmath>

#include "criterion/singularity.h"
#include "exchange/exchange_run.h"
#include "exchange/thresholds.h"
#include "fedorov.h"
#include "records/packed.h"
#include "report/messages.h"

namespace fedorov {
namespace {

constexpr int iteration_cap = 100;
constexpr int attempt_cap = 100;

bool positive_and_finite(double det) { return det > 0.0 && std::isfinite(det); }

int no_addition() {
    emit_message("Unable to find a new protocol to add \n");
    return FEDOROV_NO_ADDITION;
}

}  // namespace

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
