// The forward step of Fedorov's exchange algorithm: add the absent candidate
// of largest variance function d(k) when it exceeds p, with the step length
// alpha = (d - p) / (p (d - 1)) that maximises the determinant along the
// segment towards that candidate.
#include <cmath>

#include "base/allocation.h"
#include "base/boundary.h"
#include "criterion/criterion.h"
#include "criterion/pruned_scan.h"
#include "criterion/variance_scan.h"
#include "exchange/steps.h"
#include "parallel/threads.h"
#include "records/records.h"

namespace fedorov {
namespace {

constexpr double nothing_gained = 2.220446049250313e-16;  // 2^-52

}  // namespace

int add_protocol(const PROTOC *cands, POPROT *pop, int ncand, int threads, PrunedScan *pruning) {
    const double p = static_cast<double>(pop->npar);
    // One flag per candidate in place of a search of the design for each.
    WorkArray<unsigned char> in_design(element_count(ncand > 0 ? ncand : 0));
    FEDOROV_CHECK(in_design.get()!=NULL);
    for (int i = 0; i < pop->np; i++)
        if (pop->num[i] >= 0 && pop->num[i] < ncand) in_design[static_cast<std::size_t>(pop->num[i])] = 1;
    // By the equivalence theorem no candidate improves the design when every
    // d(k) <= p. Ties go to the highest index; NaN never wins.
    const int order = ncand > 0 ? cands[0].npar : 0;
    const ScanChoice choice =
        pruning != nullptr ? pruning->best_candidate(cands, ncand, order, pop->finv, in_design.get(), p, threads)
                           : best_candidate(cands, ncand, order, pop->finv, in_design.get(), p, threads);
    const double best = choice.value;
    const int best_candidate = choice.candidate;
    const double diff = best - p;
    // A full design has no slot for the candidate: nothing is added.
    if (std::fabs(diff) < nothing_gained || pop->np >= pop->nmax) {
        evaluate_design(pop);
        return 1;
    }

    const int slot = pop->np;
    const PROTOC &chosen = cands[best_candidate];
    allocate_protocol(&pop->pind[slot], chosen.ntps, chosen.npar);
    PROTOC_copy(&chosen, &pop->pind[slot]);
    pop->num[slot] = best_candidate;
    const double alpha = diff / (p * (best - 1));
    pop->freq[slot] = alpha;
    for (int i = 0; i < slot; i++) pop->freq[i] *= (1 - alpha);
    pop->np = slot + 1;
    evaluate_design(pop);
    return 0;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int ajout(const PROTOC *cands, POPROT *pop, int ncand) {
    return fedorov::record_operation("work storage of ajout", [&] {
        return fedorov::add_protocol(cands, pop, ncand, fedorov::current_thread_count());
    });
}

}  // extern "C"
