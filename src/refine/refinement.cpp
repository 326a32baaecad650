// Fully corrective vertex-direction method (simplicial decomposition,
// von Hohenbalken 1977): the candidates of largest variance function join the
// support, whose weights are then optimised exactly; it ends at the
// equivalence theorem's bound.
#include "refine/refinement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "fedorov.h"
#include "refine/support_reduction.h"
#include "refine/thresholds.h"
#include "refine/vertex_step.h"
#include "refine/weight_polish.h"

namespace fedorov::refine {

namespace {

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

double inner(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0.0;
    for (size_t e = 0; e < a.size(); e++) s += a[e] * b[e];
    return s;
}

// Entrants: from the shortlist in order, each unless it is similar to one
// chosen before (in the metric of the design); at most p of them.
std::vector<int> choose_entrants(const CriterionEvaluation &evaluation, int p,
                                 const std::vector<int> &candidates) {
    std::vector<int> chosen;
    std::vector<std::vector<double>> whitened;
    std::vector<double> norms, b;
    for (int c : candidates) {
        if (static_cast<int>(chosen.size()) >= p) break;
        evaluation.direction(c, b);
        const double norm = std::sqrt(inner(b, b));
        bool distinct = norm > 0.0;
        for (size_t k = 0; k < chosen.size() && distinct; k++)
            distinct = inner(b, whitened[k]) < similar * norm * norms[k];
        if (!distinct) continue;
        chosen.push_back(c);
        whitened.push_back(b);
        norms.push_back(norm);
    }
    return chosen;
}

// The design without its negligible weights, when that loses nothing.
void drop_negligible(const DesignCriterion &criterion, const RefineSettings &settings, SupportDesign &work,
                     RefineOutcome &outcome, std::vector<double> &variance) {
    const double largest = *std::max_element(work.weights.begin(), work.weights.end());
    SupportDesign kept;
    double total = 0.0;
    for (size_t i = 0; i < work.points.size(); i++)
        if (work.weights[i] >= settings.negligible_weight * largest) {
            kept.points.push_back(work.points[i]);
            kept.weights.push_back(work.weights[i]);
            total += work.weights[i];
        }
    if (kept.points.size() == work.points.size()) return;
    for (double &w : kept.weights) w /= total;
    const std::unique_ptr<CriterionEvaluation> before = criterion.evaluate(design_information(criterion, work));
    const std::unique_ptr<CriterionEvaluation> after = criterion.evaluate(design_information(criterion, kept));
    if (!before || !after) return;
    const double noise = rounding_noise * (1.0 + std::fabs(before->value()));
    if (!(after->value() >= before->value() - noise)) return;
    after->variance(settings.threads, variance.data());
    const double max_variance = variance[first_largest(variance.data(), criterion.candidates())];
    if (!(max_variance <= after->bound() * (1.0 + settings.tolerance))) return;
    work = std::move(kept);
    outcome.max_variance = max_variance;
    outcome.bound = after->bound();
}

}  // namespace

RefineOutcome refine_design(const DesignCriterion &criterion, SupportDesign &design,
                            const RefineSettings &settings) {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    RefineOutcome outcome;

    SupportDesign work = design;
    merge_duplicates(work);
    if (work.points.empty() || !criterion.evaluate(design_information(criterion, work))) {
        outcome.status = FEDOROV_NO_ADDITION;
        return outcome;
    }
    const int ncand = criterion.candidates();
    std::vector<double> variance(ncand);
    double previous_value = -INFINITY;
    int stalled = 0;
    for (int step = 0;; step++) {
        if (static_cast<int>(work.points.size()) > criterion.information_size())
            outcome.reductions += reduce_support(criterion, work);
        polish_weights(criterion, work);
        outcome.polished = true;
        drop_zero_weights(work);
        const std::unique_ptr<CriterionEvaluation> evaluation =
            criterion.evaluate(design_information(criterion, work));
        if (!evaluation) {
            // Cannot follow from a non-singular start: the polish only raises
            // the criterion. Kept as a guard against a broken invariant.
            outcome.status = FEDOROV_NO_ADDITION;
            return outcome;
        }
        evaluation->variance(settings.threads, variance.data());
        outcome.max_variance = variance[first_largest(variance.data(), ncand)];
        outcome.bound = evaluation->bound();
        const double bound = outcome.bound * (1.0 + settings.tolerance);
        if (outcome.max_variance <= bound) {
            outcome.status = FEDOROV_OK;
            break;
        }
        // Every exchange step raises the criterion unless rounding has taken
        // over; a few steps in a row without a gain end the run.
        if (step > 0 && !(evaluation->value() > previous_value)) {
            if (++stalled >= stalled_steps) {
                outcome.status = FEDOROV_LIMIT_REACHED;
                break;
            }
        } else {
            stalled = 0;
        }
        previous_value = evaluation->value();
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        if (step >= settings.max_steps || (settings.time_limit > 0.0 && elapsed >= settings.time_limit)) {
            outcome.status = FEDOROV_LIMIT_REACHED;
            break;
        }
        const std::vector<int> entrants =
            choose_entrants(*evaluation, criterion.parameters(), best_outside(variance, bound, work));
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
        vertex_step(criterion, work, entrants[0]);
        for (size_t k = 1; k < entrants.size(); k++) {
            work.points.push_back(entrants[k]);
            work.weights.push_back(0.0);
        }
        outcome.steps++;
    }
    if (settings.negligible_weight > 0.0 && outcome.status == FEDOROV_OK)
        drop_negligible(criterion, settings, work, outcome, variance);
    design = std::move(work);
    return outcome;
}

}  // namespace fedorov::refine
