// Fully corrective vertex-direction method (simplicial decomposition,
// von Hohenbalken 1977): the candidates of largest variance function join the
// support, whose weights are then optimised exactly; it ends at the
// equivalence theorem's bound.
#include "refine/refinement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/packed.h"
#include "refine/support_reduction.h"
#include "refine/variance_scan.h"
#include "refine/vertex_step.h"
#include "refine/weight_polish.h"

namespace fedorov::refine {

namespace {

// Candidates of largest variance kept per scan, and the most that join at
// once: near-copies of one another (cosine above similar in the metric of
// M) join one at a time, since the weights cannot tell them apart.
constexpr int shortlist = 64;
constexpr double similar = 0.5;
constexpr int stalled_cap = 3;

void merge_duplicates(SupportDesign &design) {
    SupportDesign merged;
    for (size_t i = 0; i < design.points.size(); i++) {
        if (!(design.weights[i] > 0.0)) continue;
        auto at = std::find(merged.points.begin(), merged.points.end(), design.points[i]);
        if (at == merged.points.end()) {
            merged.points.push_back(design.points[i]);
            merged.weights.push_back(design.weights[i]);
        } else {
            merged.weights[at - merged.points.begin()] += design.weights[i];
        }
    }
    design = std::move(merged);
}

void drop_zero_weights(SupportDesign &design) {
    SupportDesign kept;
    for (size_t i = 0; i < design.points.size(); i++)
        if (design.weights[i] > 0.0) {
            kept.points.push_back(design.points[i]);
            kept.weights.push_back(design.weights[i]);
        }
    design = std::move(kept);
}

// The shortlist: candidates outside the support with variance above bound,
// largest first (ties to the lower number).
std::vector<int> best_outside(const std::vector<double> &variance, double bound, const SupportDesign &design) {
    auto before = [&](int a, int b) { return variance[a] > variance[b] || (variance[a] == variance[b] && a < b); };
    std::vector<int> heap;  // the worst of the kept at the front
    for (int c = 0; c < static_cast<int>(variance.size()); c++) {
        if (!(variance[c] > bound)) continue;
        if (static_cast<int>(heap.size()) == shortlist && !before(c, heap.front())) continue;
        if (std::find(design.points.begin(), design.points.end(), c) != design.points.end()) continue;
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), before);
        if (static_cast<int>(heap.size()) > shortlist) {
            std::pop_heap(heap.begin(), heap.end(), before);
            heap.pop_back();
        }
    }
    std::sort(heap.begin(), heap.end(), before);
    return heap;
}

// Entrants: from the shortlist in order, each unless it is similar to one
// chosen before; at most p of them.
std::vector<int> choose_entrants(const PROTOC *cands, int p, const InformationFactor &factor,
                                 const std::vector<int> &candidates) {
    std::vector<int> chosen;
    std::vector<std::vector<double>> whitened;
    std::vector<double> norms, b, work;
    for (int c : candidates) {
        if (static_cast<int>(chosen.size()) >= p) break;
        whiten(factor.whitening(), cands[c].fisher, p, b, work);
        const double norm = std::sqrt(frobenius(b.data(), b.data(), p));
        bool distinct = norm > 0.0;
        for (size_t k = 0; k < chosen.size() && distinct; k++)
            distinct = frobenius(b.data(), whitened[k].data(), p) < similar * norm * norms[k];
        if (!distinct) continue;
        chosen.push_back(c);
        whitened.push_back(b);
        norms.push_back(norm);
    }
    return chosen;
}

}  // namespace

RefineOutcome refine_design(const PROTOC *cands, int ncand, int p, SupportDesign &design,
                            const RefineSettings &settings) {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    RefineOutcome outcome;

    SupportDesign work = design;
    merge_duplicates(work);
    InformationFactor factor;
    if (work.points.empty() || !factor.factor(information_matrix(cands, work, p), p)) {
        outcome.status = FEDOROV_NO_ADDITION;
        return outcome;
    }
    const double bound = p * (1.0 + settings.tolerance);
    std::vector<double> variance;
    double previous_log_det = -INFINITY;
    int stalled = 0;
    for (int step = 0;; step++) {
        if (static_cast<int>(work.points.size()) > packed_size(p))
            outcome.reductions += reduce_support(cands, p, work);
        polish_weights(cands, p, work);
        outcome.polished = true;
        drop_zero_weights(work);
        if (!factor.factor(information_matrix(cands, work, p), p)) {
            // Cannot follow from a non-singular start: the polish only raises
            // log det. Kept as a guard against a broken invariant.
            outcome.status = FEDOROV_NO_ADDITION;
            return outcome;
        }
        outcome.argmax = scan_variance(cands, ncand, p, factor.packed_inverse(), settings.threads, variance);
        outcome.max_variance = variance[outcome.argmax];
        if (outcome.max_variance <= bound) {
            outcome.status = FEDOROV_OK;
            break;
        }
        // Every exchange step raises log det unless rounding has taken over;
        // a few steps in a row without a gain end the run.
        if (step > 0 && !(factor.log_det() > previous_log_det)) {
            if (++stalled >= stalled_cap) {
                outcome.status = FEDOROV_LIMIT_REACHED;
                break;
            }
        } else {
            stalled = 0;
        }
        previous_log_det = factor.log_det();
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        if (step >= settings.max_steps || (settings.time_limit > 0.0 && elapsed >= settings.time_limit)) {
            outcome.status = FEDOROV_LIMIT_REACHED;
            break;
        }
        const std::vector<int> entrants = choose_entrants(cands, p, factor, best_outside(variance, bound, work));
        if (entrants.empty()) {
            // The largest variance is at a support point: its weights are
            // optimal to working precision, so the bound is as good as the
            // arithmetic allows.
            outcome.status = FEDOROV_LIMIT_REACHED;
            break;
        }
        // The best entrant by a vertex step, so that every exchange step
        // raises the criterion whatever the weight optimisation then does;
        // the others join at weight 0 for it to weigh.
        vertex_step(cands, p, work, entrants[0]);
        for (size_t k = 1; k < entrants.size(); k++) {
            work.points.push_back(entrants[k]);
            work.weights.push_back(0.0);
        }
        outcome.steps++;
    }
    design = std::move(work);
    return outcome;
}

}  // namespace fedorov::refine
