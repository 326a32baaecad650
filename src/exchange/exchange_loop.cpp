// Fedorov's exchange algorithm: alternately add the candidate of largest
// variance function and optimise the frequencies, logging every iteration.
#include <cmath>

#include "base/boundary.h"
#include "base/messages.h"
#include "base/packed.h"
#include "criterion/criterion.h"
#include "criterion/pruned_scan.h"
#include "criterion/singularity.h"
#include "exchange/exchange_run.h"
#include "exchange/steps.h"
#include "exchange/thresholds.h"
#include "parallel/threads.h"
#include "report/results_file.h"

namespace fedorov {
namespace {

// Additions tried in a row on a design without a usable Fisher matrix.
constexpr int attempt_cap = 100;

int no_addition() {
    emit_message("Unable to find a new protocol to add \n");
    return FEDOROV_NO_ADDITION;
}

// The status of a run that ends with a design after `iterations` iterations,
// under the entry points' rules.
int closing_status(const POPROT *pop, int iterations, const ExchangeRules &rules) {
    if (rules.refuse_singular && !usable_determinant(pop->det)) return no_addition();
    // A positive determinant does not make an information matrix: an even
    // number of negative eigenvalues has one too.
    if (rules.refuse_singular && !is_positive_definite(pop->fisher, pop->npar)) {
        emit_message(
            "The design's Fisher matrix is not positive definite, although its determinant is positive\n");
        return no_addition();
    }
    if (rules.refuse_drift) {
        double sum = 0.0;
        for (int i = 0; i < pop->np; i++) sum += pop->freq[i];
        // The largest departure from 1 that a success keeps, as the initial
        // frequencies are checked.
        if (!(std::fabs(sum - 1.0) <= FEDOROV_FREQUENCY_TOLERANCE)) {
            emit_messagef(
                "The frequencies of the design sum to %.17g, not 1: the frequency "
                "optimisation drifted\n",
                sum);
            return FEDOROV_NO_CONVERGENCE;
        }
    }
    return iterations;
}

}  // namespace

bool ResultsFileObserver::record(POPROT *pop, int iteration) {
    char title[64];
    results_record_title(iteration, title);
    return write_results_record(path_, pop, title) == FEDOROV_OK;
}

int run_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer,
                 const ExchangeRules &rules) {
    // Pruning pays once the matrices outgrow the last-level cache; below that
    // a full scan costs less than the bookkeeping (the 10,000-candidate PK set
    // of 2.9 MB ran 25% slower pruned). The choice is the same either way.
    constexpr double pruning_least_bytes = 32.0 * 1024 * 1024;
    const double matrix_bytes = static_cast<double>(ncand) * packed_size(pop->npar) * sizeof(double);
    if (!(matrix_bytes >= pruning_least_bytes)) return run_exchange(cands, pop, ncand, observer, rules, nullptr);
    PrunedScan scans;
    return run_exchange(cands, pop, ncand, observer, rules, &scans);
}

int run_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer,
                 const ExchangeRules &rules, PrunedScan *scans) {
    const ThreadPoolScope pool;  // the same workers for every scan of the run
    double v = evaluate_design(pop);
    if (!observer.record(pop, -1)) return observer.stop_status();
    // A start whose criterion was computed (v not below the threshold) but
    // whose matrix is singular would steer the additions by a meaningless
    // inverse; the designs without a usable matrix at all keep their path.
    if (rules.refuse_singular && !(v < unusable_criterion) && singular_as_evaluated(pop)) return no_addition();
    int iteration = 0;
    int attempts = 0;
    for (;;) {
        attempts++;
        // ajout's step, with the run's scans remembered from one call to the next.
        const bool nothing_to_add = add_protocol(cands, pop, ncand, current_thread_count(), scans) == 1;
        // A design without a usable Fisher matrix: only adding can help, and
        // its criterion is not evaluated again here.
        if (v < unusable_criterion) {
            if (attempts < attempt_cap) continue;
            return no_addition();
        }
        if (nothing_to_add) return closing_status(pop, iteration, rules);
        if (optimise_frequencies(pop, cands) < 0) return FEDOROV_NO_CONVERGENCE;
        compact_design(pop);
        if (!observer.record(pop, iteration)) return observer.stop_status();
        if (pop->np > packed_size(pop->npar)) {
            index_limit();
            return FEDOROV_TOO_MANY;
        }
        iteration++;
        v = evaluate_design(pop);
        if (iteration >= FEDOROV_ITERATION_CAP) return closing_status(pop, iteration, rules);
        attempts = 0;
    }
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int main_opt(const PROTOC *cands, POPROT *pop, const char *path, int ncand) {
    return fedorov::record_operation("work storage of main_opt", [&] {
        fedorov::ResultsFileObserver results(path);
        return fedorov::run_exchange(cands, pop, ncand, results, fedorov::ExchangeRules{});
    });
}

}  // extern "C"
