// The forward step of Fedorov's exchange algorithm: add the absent candidate
// of largest variance function d(k) when it exceeds p, with the step length
// alpha = (d - p) / (p (d - 1)) that maximises the determinant along the
// segment towards that candidate.
#include <cmath>

#include "fedorov.h"

namespace {

constexpr double nothing_gained = 2.220446049250313e-16;  // 2^-52

bool in_design(const POPROT *pop, int candidate) {
    for (int i = 0; i < pop->np; i++)
        if (pop->num[i] == candidate) return true;
    return false;
}

}  // namespace

extern "C" {

FEDOROV_API int ajout(const PROTOC *cands, POPROT *pop, int ncand) {
    const double p = static_cast<double>(pop->npar);
    // By the equivalence theorem no candidate improves the design when every
    // d(k) <= p. Ties go to the highest index; NaN never wins.
    double best = p;
    int best_candidate = -1;
    for (int k = 0; k < ncand; k++) {
        if (in_design(pop, k)) continue;
        const double d = matrace(k, cands, pop);
        if (d >= best) {
            best = d;
            best_candidate = k;
        }
    }
    const double diff = best - p;
    // A full design has no slot for the candidate: nothing is added.
    if (std::fabs(diff) < nothing_gained || pop->np >= pop->nmax) {
        lik(pop);
        return 1;
    }

    const int slot = pop->np;
    const PROTOC &chosen = cands[best_candidate];
    PROTOC_alloc(&pop->pind[slot], chosen.ntps, chosen.npar);
    PROTOC_copy(&chosen, &pop->pind[slot]);
    pop->num[slot] = best_candidate;
    const double alpha = diff / (p * (best - 1));
    pop->freq[slot] = alpha;
    for (int i = 0; i < slot; i++) pop->freq[i] *= (1 - alpha);
    pop->np = slot + 1;
    lik(pop);
    return 0;
}

}  // extern "C"
