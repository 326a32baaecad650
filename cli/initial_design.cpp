#include "initial_design.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "exit_codes.h"
#include "records/packed.h"

namespace fedorov_cli {

namespace {

using fedorov::packed_index;
using fedorov::packed_size;

int diagonal_index(int i) { return packed_index(i, i); }

// The ridge: 1e-6 times the candidates' mean diagonal. It keeps the
// selection's matrix invertible while it is still rank-deficient, and its
// scale per parameter follows the information the candidates carry on that
// parameter.
std::vector<double> ridge_diagonal(const CandidateArray &cands) {
    const int p = cands.npar();
    std::vector<double> ridge(p);
    for (int i = 0; i < p; i++) {
        double sum = 0.0;
        for (int k = 0; k < cands.size(); k++) sum += cands[k].fisher[diagonal_index(i)];
        const double mean = sum / cands.size();
        if (!(mean > 0.0) || !std::isfinite(mean))
            throw Failure(exit_no_start, "no candidate carries information on parameter " + std::to_string(i + 1) +
                                             ": every design is singular");
        ridge[i] = 1e-6 * mean;
    }
    return ridge;
}

// Whether the packed matrix has a row of zeros, which lik would report as
// singular on stderr.
bool has_zero_row(const double *packed, int p) {
    for (int i = 0; i < p; i++) {
        bool zero = true;
        for (int j = 0; j < p && zero; j++) zero = packed[packed_index(std::max(i, j), std::min(i, j))] == 0.0;
        if (zero) return true;
    }
    return false;
}

}  // namespace

bool is_nonsingular(POPROT *pop) {
    const int p = pop->npar;
    POPROT_calculefisher(pop);
    if (has_zero_row(pop->fisher, p)) return false;
    const double det = lik(pop);
    if (!(det > 0.0) || !std::isfinite(det)) return false;
    for (int i = 0; i < p; i++) {
        const double inflation = pop->fisher[diagonal_index(i)] * pop->finv[diagonal_index(i)];
        if (!(inflation >= 0.5 && inflation < 1e10)) return false;
    }
    return true;
}

InitialDesign given_initial_design(const std::vector<int> &numbers, const std::vector<double> &frequencies,
                                   int ncand, int p) {
    auto bad = [](const std::string &message) { return Failure(exit_bad_arguments, message); };
    const int limit = packed_size(p);
    if (numbers.empty()) throw bad("--init needs at least one candidate number");
    if (static_cast<long>(numbers.size()) > limit)
        throw bad("--init lists " + std::to_string(numbers.size()) + " candidates; at most p(p+1)/2 = " +
                  std::to_string(limit) + " are allowed");
    std::set<int> seen;
    for (int c : numbers) {
        if (c < 1 || c > ncand)
            throw bad("--init candidate " + std::to_string(c) + " is outside 1.." + std::to_string(ncand));
        if (!seen.insert(c).second) throw bad("--init lists candidate " + std::to_string(c) + " twice");
    }
    InitialDesign design;
    design.candidates = numbers;
    if (frequencies.empty()) {
        design.frequencies.assign(numbers.size(), 1.0 / static_cast<double>(numbers.size()));
        return design;
    }
    if (frequencies.size() != numbers.size())
        throw bad("--freq lists " + std::to_string(frequencies.size()) + " frequenc" +
                  (frequencies.size() == 1 ? "y" : "ies") + " for " + std::to_string(numbers.size()) +
                  " --init candidates");
    double sum = 0.0;
    for (double f : frequencies) {
        if (!(f >= 0.0)) throw bad("--freq values must be non-negative");
        sum += f;
    }
    // The exchange steps keep the sum of the frequencies, which must be 1.
    if (std::fabs(sum - 1.0) > 1e-6) throw bad("--freq values sum to " + std::to_string(sum) + ", not 1");
    design.frequencies = frequencies;
    return design;
}

InitialDesign greedy_initial_design(const CandidateArray &cands) {
    const int p = cands.npar();
    const int limit = packed_size(p);
    const int ncand = cands.size();

    // Slot 0 holds the ridge, slots 1.. the chosen candidates, all with
    // frequency 1: scaling the sum does not change which candidate is best.
    // The ridge is a protocol without sampling times.
    const std::vector<double> ridge = ridge_diagonal(cands);
    Design selection(POPROT_alloc(1, p, limit + 1));
    PROTOC_alloc(&selection->pind[0], 0, p);
    for (int i = 0; i < p; i++) selection->pind[0].fisher[diagonal_index(i)] = ridge[i];
    selection->freq[0] = 1.0;

    std::vector<char> taken(ncand, 0);
    InitialDesign design;
    design.chosen = true;
    while (static_cast<int>(design.candidates.size()) < limit) {
        lik(selection.get());
        int best = -1;
        double best_value = 0.0;
        for (int k = 0; k < ncand; k++) {
            if (taken[k]) continue;
            const double d = matrace(k, cands.get(), selection.get());
            if (d > best_value) {
                best_value = d;
                best = k;
            }
        }
        if (best < 0) break;
        taken[best] = 1;
        const int slot = selection->np;
        PROTOC_alloc(&selection->pind[slot], cands[best].ntps, p);
        PROTOC_copy(&cands[best], &selection->pind[slot]);
        selection->num[slot] = best;
        selection->freq[slot] = 1.0;
        selection->np++;
        design.candidates.push_back(best + 1);

        const int m = static_cast<int>(design.candidates.size());
        design.frequencies.assign(m, 1.0 / m);
        Design trial = make_design(cands, design.candidates, design.frequencies);
        if (is_nonsingular(trial.get())) return design;
    }
    throw Failure(exit_no_start, "no non-singular initial design of at most p(p+1)/2 = " + std::to_string(limit) +
                                     " candidates was found; give one with --init");
}

}  // namespace fedorov_cli
