// Fedorov's exchange algorithm: alternately add the candidate of largest
// variance function and optimise the frequencies, logging every iteration.
#include "exchange/thresholds.h"
#include "fedorov.h"
#include "records/packed.h"
#include "report/messages.h"

namespace {

constexpr int iteration_cap = 100;
constexpr int attempt_cap = 100;

}  // namespace

extern "C" {

FEDOROV_API int main_opt(const PROTOC *cands, POPROT *pop, const char *path, int ncand) {
    double v = lik(pop);
    ecritprot(path, pop, -1);
    int iteration = 0;
    int attempts = 0;
    for (;;) {
        attempts++;
        const bool nothing_to_add = ajout(cands, pop, ncand) == 1;
        // A design without a usable Fisher matrix: only adding can help, and
        // its criterion is not evaluated again here.
        if (v < fedorov::unusable_criterion) {
            if (attempts < attempt_cap) continue;
            fedorov::emit_message("Unable to find a new protocol to add \n");
            return -10;
        }
        if (nothing_to_add) return iteration;
        if (doptimal(pop, cands) < 0) return -100;
        tassement(pop);
        ecritprot(path, pop, iteration);
        if (pop->np > fedorov::packed_size(pop->npar)) {
            index_limit();
            return -1;
        }
        iteration++;
        v = lik(pop);
        if (iteration >= iteration_cap) return iteration;
        attempts = 0;
    }
}

}  // extern "C"
