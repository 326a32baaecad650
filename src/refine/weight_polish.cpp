// Sequential quadratic programming on the weights (Nocedal and Wright,
// Section 18.1): the Newton model of the criterion solved on the simplex,
// with an Armijo backtracking search on the criterion.
#include "refine/weight_polish.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "refine/simplex_qp.h"
#include "refine/thresholds.h"
#include "refine/vertex_step.h"

namespace fedorov::refine {

namespace {

void normalise(std::vector<double> &w) {
    double sum = 0.0;
    for (double x : w) sum += x;
    for (double &x : w) x /= sum;
}

}  // namespace

void polish_weights(const DesignCriterion &criterion, SupportDesign &design) {
    const int m = static_cast<int>(design.points.size());
    normalise(design.weights);
    std::unique_ptr<CriterionEvaluation> evaluation = criterion.evaluate(design_information(criterion, design));
    if (!evaluation) return;
    std::vector<double> g, h, c(m), v;
    double best_violation = INFINITY;
    int stalled = 0;
    for (int step = 0; step < newton_cap; step++) {
        const double phi = evaluation->value();
        const double bound = evaluation->bound();
        evaluation->derivatives(design.points, g, h);
        // On the support's simplex the optimum has d_i = bound where w_i > 0
        // and d_i <= bound where w_i = 0 (the equivalence theorem on the
        // support).
        double violation = 0.0;
        for (int i = 0; i < m; i++) {
            const double excess = (g[i] - bound) / bound;
            violation = std::max(violation, design.weights[i] > 0.0 ? std::fabs(excess) : excess);
        }
        if (violation <= optimality) break;
        if (violation < best_violation) {
            best_violation = violation;
            stalled = 0;
        } else if (++stalled >= polish_stalled_steps) {
            break;
        }
        // The model g'(v - w) - 1/2 (v - w)'H(v - w) maximised over the
        // simplex: minimise 1/2 v'Hv - (g + Hw)'v.
        for (int i = 0; i < m; i++) {
            double s = g[i];
            for (int j = 0; j < m; j++) s += h[static_cast<size_t>(i) * m + j] * design.weights[j];
            c[i] = s;
        }
        v = design.weights;
        minimise_on_simplex(h, c, v);

        double slope = 0.0, curvature = 0.0;
        std::vector<double> dw(m);
        for (int i = 0; i < m; i++) dw[i] = v[i] - design.weights[i];
        // sum dw = 0: centring g on the bound spares the slope the
        // cancellation of terms of its size that the small gain near the
        // optimum drowns in.
        for (int i = 0; i < m; i++) {
            slope += (g[i] - bound) * dw[i];
            double s = 0.0;
            for (int j = 0; j < m; j++) s += h[static_cast<size_t>(i) * m + j] * dw[j];
            curvature += dw[i] * s;
        }
        const double predicted = slope - 0.5 * curvature;
        if (!(predicted > 0.0)) {
            // Newton's model failed (an ill-conditioned start): a vertex step
            // towards the support point of largest variance still gains.
            const int best = static_cast<int>(std::max_element(g.begin(), g.end()) - g.begin());
            if (!(g[best] > bound) || vertex_step(criterion, design, design.points[best]) == 0.0) break;
            evaluation = criterion.evaluate(design_information(criterion, design));
            if (!evaluation) break;
            continue;
        }

        SupportDesign trial = design;
        std::unique_ptr<CriterionEvaluation> trial_evaluation;
        bool accepted = false;
        for (double t = 1.0; t > shortest_step; t *= 0.5) {
            for (int i = 0; i < m; i++) trial.weights[i] = t == 1.0 ? v[i] : design.weights[i] + t * dw[i];
            normalise(trial.weights);
            trial_evaluation = criterion.evaluate(design_information(criterion, trial));
            if (!trial_evaluation) continue;
            const double gain = trial_evaluation->value() - phi;
            // Near the optimum the quadratic model is exact to rounding while
            // the gain itself drowns in it: take the Newton step when it
            // loses nothing beyond rounding.
            const double noise = rounding_noise * (1.0 + std::fabs(phi));
            if (gain >= armijo_fraction * t * slope || (t == 1.0 && predicted < noise && gain > -noise)) {
                accepted = true;
                break;
            }
        }
        if (!accepted) break;
        design = trial;
        evaluation = std::move(trial_evaluation);
    }
}

}  // namespace fedorov::refine
