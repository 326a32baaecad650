#include "engine/greedy_start.h"

#include <algorithm>
#include <cmath>

#include "base/boundary.h"
#include "base/interruption.h"
#include "base/messages.h"
#include "base/packed.h"
#include "criterion/criterion.h"
#include "criterion/singularity.h"
#include "criterion/variance_scan.h"
#include "engine/candidate_set.h"
#include "input/initial_design.h"
#include "parallel/threads.h"
#include "records/owners.h"
#include "records/records.h"

namespace fedorov {
namespace {

int diagonal_index(int i) { return packed_index(i, i); }

// The ridge's share of the candidates' mean diagonal: small enough to leave
// the choice to the candidates once they carry information on every
// parameter.
constexpr double ridge_fraction = 1e-6;

// The ridge: 1e-6 times the candidates' mean diagonal. It keeps the
// selection's matrix invertible while it is still rank-deficient, and its
// scale per parameter follows the information the candidates carry on that
// parameter. False, after a message, when some parameter gets none.
bool ridge_diagonal(const PROTOC *cands, int ncand, std::vector<double> &ridge) {
    const int p = cands[0].npar;
    // One pass over the candidates for every parameter's sum (each sum still
    // adds the candidates in their order): one read of the set, not p.
    std::vector<double> sums(p, 0.0);
    std::vector<int> diagonal(p);
    for (int i = 0; i < p; i++) diagonal[i] = diagonal_index(i);
    for (int k = 0; k < ncand; k++) {
        const double *fisher = cands[k].fisher;
        for (int i = 0; i < p; i++) sums[i] += fisher[diagonal[i]];
    }
    ridge.assign(p, 0.0);
    for (int i = 0; i < p; i++) {
        const double mean = sums[i] / ncand;
        if (!(mean > 0.0) || !std::isfinite(mean)) {
            fail(FEDOROV_NO_ADDITION, "Greedy start",
                 "no candidate carries information on parameter %d: every design is singular", i + 1);
            return false;
        }
        ridge[i] = ridge_fraction * mean;
    }
    return true;
}

}  // namespace

POPROT *design_of(const PROTOC *cands, const std::vector<int> &numbers, const std::vector<double> &frequencies) {
    std::vector<int> protinit;
    protinit.reserve(numbers.size() + 1);
    protinit.push_back(static_cast<int>(numbers.size()));
    protinit.insert(protinit.end(), numbers.begin(), numbers.end());
    return build_initial_design(cands, protinit.data(), frequencies.data());
}

int greedy_start(const PROTOC *cands, int ncand, std::vector<int> &chosen) {
    const ThreadPoolScope pool;  // the same workers for every scan
    chosen.clear();
    const int p = cands[0].npar;
    const int limit = packed_size(p);
    std::vector<double> ridge;
    if (!ridge_diagonal(cands, ncand, ridge)) return FEDOROV_NO_ADDITION;

    // Slot 0 holds the ridge, slots 1.. the chosen candidates, all with
    // frequency 1: scaling the sum does not change which candidate is best.
    // The ridge is a protocol without sampling times.
    OwnedDesign selection(allocate_design(1, p, limit + 1));
    allocate_protocol(&selection->pind[0], 0, p);
    for (int i = 0; i < p; i++) selection->pind[0].fisher[diagonal_index(i)] = ridge[i];
    selection->freq[0] = 1.0;

    std::vector<unsigned char> taken(ncand, 0);
    std::vector<double> frequencies;
    while (static_cast<int>(chosen.size()) < limit) {
        evaluate_design(selection.get());
        // The first candidate of largest d > 0 that is not yet chosen.
        const int best = best_candidate(cands, ncand, p, selection->finv, taken.data(), 0.0,
                                        current_thread_count(), Ties::to_lowest_index)
                             .candidate;
        if (best < 0) break;
        taken[best] = 1;
        const int slot = selection->np;
        allocate_protocol(&selection->pind[slot], cands[best].ntps, p);
        PROTOC_copy(&cands[best], &selection->pind[slot]);
        selection->num[slot] = best;
        selection->freq[slot] = 1.0;
        selection->np++;
        chosen.push_back(best + 1);

        const int m = static_cast<int>(chosen.size());
        frequencies.assign(m, 1.0 / m);
        OwnedDesign trial(design_of(cands, chosen, frequencies));
        if (fit_for_a_start(trial.get())) return FEDOROV_OK;
    }
    chosen.clear();
    if (explain_determinant_range(cands, ncand)) return FEDOROV_NO_ADDITION;
    return fail(FEDOROV_NO_ADDITION, "Greedy start",
                "no non-singular initial design of at most p(p+1)/2 = %d candidates was found", limit);
}

namespace {

// Both doors: the choice, written to the caller's arrays.
int choose_start(const fedorov_candidates *cands, const char *operation, int *candidates, int *count) {
    if (!pointer_given(cands, operation) || !pointer_given(candidates, operation) ||
        !pointer_given(count, operation))
        return FEDOROV_BAD_ARGUMENT;
    *count = 0;
    std::vector<int> chosen;
    const int status = greedy_start(cands->data(), cands->count(), chosen);
    if (status != FEDOROV_OK) return status;
    std::copy(chosen.begin(), chosen.end(), candidates);
    *count = static_cast<int>(chosen.size());
    return FEDOROV_OK;
}

}  // namespace

}  // namespace fedorov

extern "C" {

FEDOROV_API int fedorov_greedy_start(const fedorov_candidates *cands, int *candidates, int *count) {
    return fedorov::entry_boundary("memory for the greedy start", [&] {
        return fedorov::choose_start(cands, "fedorov_greedy_start", candidates, count);
    });
}

FEDOROV_API int fedorov_greedy_start_with_options(const fedorov_candidates *cands, const fedorov_options *options,
                                                  int *candidates, int *count) {
    const char *operation = "fedorov_greedy_start_with_options";
    fedorov_options defaults;
    fedorov_options_init(&defaults);
    const fedorov_options &chosen = options != nullptr ? *options : defaults;
    const fedorov::CallMessages messages(chosen.message_handler, chosen.message_context);
    return fedorov::entry_boundary("memory for the greedy start", [&] {
        if (chosen.threads < 0)
            return fedorov::fail(FEDOROV_BAD_ARGUMENT, operation, "threads is %d; it must be 0 (default) or more.",
                                 chosen.threads);
        const fedorov::ThreadCountScope threads(chosen.threads);
        const fedorov::InterruptScope interrupts(chosen.interrupt, chosen.interrupt_context);
        return fedorov::choose_start(cands, operation, candidates, count);
    });
}

}  // extern "C"
