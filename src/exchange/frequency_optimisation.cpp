// Projected gradient ascent of the D-criterion over the frequencies of a
// fixed set of protocols: a boundary step as far as the first frequency that
// reaches zero, halved while it does not raise the determinant, and re-entry
// of protocols at zero weight whose variance function exceeds p.
#include <cmath>
#include <vector>

#include "base/boundary.h"
#include "base/messages.h"
#include "criterion/criterion.h"
#include "exchange/steps.h"
#include "exchange/thresholds.h"

namespace fedorov {
namespace {

// At most 500 cycles run: the optimisation fails when a count passes 499.
constexpr int last_cycle = 499;

int count_zero(const POPROT *pop) {
    int zeros = 0;
    for (int i = 0; i < pop->np; i++)
        if (pop->freq[i] < zero_frequency) zeros++;
    return zeros;
}

}  // namespace

int optimise_frequencies(POPROT *pop, const PROTOC *cands) {
    const int n = pop->np;
    std::vector<double> grad(static_cast<std::size_t>(n > 0 ? n : 0));
    std::vector<double> saved(grad.size());
    double *freq = pop->freq;

    double ref = evaluate_design(pop);
    int entering = -1;
    int nzero = 0;
    int cycles = 0;  // every path back to the start of a cycle counts one

    for (;;) {
        for (int i = 0; i < n; i++) saved[i] = freq[i];
        if (entering == -1) nzero = count_zero(pop);
        double largest = 0.0;
        int k = frequency_gradient(pop, cands, grad.data(), entering, &largest, nzero);
        if (k == -1 || grad[k] == 0 || (entering != -1 && grad[entering] <= 0)) return nzero;

        // Longest step along grad that keeps every frequency >= 0; the slot
        // that blocks it goes to zero exactly.
        double step = -freq[k] / grad[k];
        for (int i = 0; i < n; i++) {
            if (grad[i] < 0 && step > std::fabs(freq[i] / grad[i])) {
                k = i;
                step = -freq[i] / grad[i];
            }
        }
        for (int i = 0; i < n; i++) freq[i] = freq[i] + step * grad[i];
        freq[k] = 0.0;

        const double val = evaluate_design(pop);
        bool another_cycle = false;
        if (val > ref) {
            for (int i = 0; i < n; i++) saved[i] = freq[i];
            entering = -1;
            ref = val;
            another_cycle = true;
        } else {
            // The full step overshot: halve it until the criterion rises. A
            // gain within the relative tolerance ends the descent.
            double best = ref;
            const int settled = halve_step(pop, grad.data(), saved.data(), &best, step, ref, largest);
            if (best > ref) entering = -1;
            another_cycle = settled == 0;
            ref = best;
        }
        if (!another_cycle) {
            // Optimal over the active set: give weight back to a protocol at
            // zero whose variance function says it would raise the criterion.
            const int reentering = find_reentering(pop, cands, &nzero);
            if (reentering == -1) return nzero;
            entering = reentering;
        }
        if (++cycles > last_cycle) {
            emit_message("Pb with convergence in doptimal \n");
            return -10;
        }
    }
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int doptimal(POPROT *pop, const PROTOC *cands) {
    return fedorov::record_operation("work storage of doptimal",
                                     [&] { return fedorov::optimise_frequencies(pop, cands); });
}

}  // extern "C"
