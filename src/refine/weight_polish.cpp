// Sequential quadratic programming on the weights (Nocedal and Wright,
// Section 18.1): the Newton model of log det M solved on the simplex, with an
// Armijo backtracking search on the criterion.
#include "refine/weight_polish.h"

#include <algorithm>
#include <cmath>

#include "refine/simplex_qp.h"
#include "refine/vertex_step.h"

namespace fedorov::refine {

namespace {

constexpr int newton_cap = 100;
// Optimal to working precision: the equivalence theorem on the support holds
// to this relative accuracy, or Newton stops improving it for so many steps.
constexpr double optimality = 1e-12;
constexpr int stalled_cap = 3;

void normalise(std::vector<double> &w) {
    double sum = 0.0;
    for (double x : w) sum += x;
    for (double &x : w) x /= sum;
}

}  // namespace

PolishOutcome polish_weights(const PROTOC *cands, int p, SupportDesign &design) {
    PolishOutcome outcome;
    const int m = static_cast<int>(design.points.size());
    normalise(design.weights);
    InformationFactor factor;
    if (!factor.factor(information_matrix(cands, design, p), p)) {
        outcome.singular = true;
        return outcome;
    }
    std::vector<double> whitened(static_cast<size_t>(m) * p * p), work, b;
    std::vector<double> g(m), h(static_cast<size_t>(m) * m), c(m), v;
    double best_violation = INFINITY;
    int stalled = 0;
    for (int step = 0; step < newton_cap; step++) {
        const double phi = factor.log_det();
        for (int i = 0; i < m; i++) {
            whiten(factor.whitening(), cands[design.points[i]].fisher, p, b, work);
            std::copy(b.begin(), b.end(), whitened.begin() + static_cast<size_t>(i) * p * p);
            double trace = 0.0;
            for (int k = 0; k < p; k++) trace += b[k * p + k];
            g[i] = trace;
        }
        // On the support's simplex the optimum has d_i = p where w_i > 0 and
        // d_i <= p where w_i = 0 (the equivalence theorem on the support).
        double violation = 0.0;
        for (int i = 0; i < m; i++) {
            const double excess = (g[i] - p) / p;
            violation = std::max(violation, design.weights[i] > 0.0 ? std::fabs(excess) : excess);
        }
        if (violation <= optimality) break;
        if (violation < best_violation) {
            best_violation = violation;
            stalled = 0;
        } else if (++stalled >= stalled_cap) {
            break;
        }
        for (int i = 0; i < m; i++)
            for (int j = 0; j <= i; j++) {
                const double hij = frobenius(&whitened[static_cast<size_t>(i) * p * p],
                                             &whitened[static_cast<size_t>(j) * p * p], p);
                h[static_cast<size_t>(i) * m + j] = hij;
                h[static_cast<size_t>(j) * m + i] = hij;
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
        // sum dw = 0: centring g on p spares the slope the cancellation of
        // terms of size p that the small gain near the optimum drowns in.
        for (int i = 0; i < m; i++) {
            slope += (g[i] - p) * dw[i];
            double s = 0.0;
            for (int j = 0; j < m; j++) s += h[static_cast<size_t>(i) * m + j] * dw[j];
            curvature += dw[i] * s;
        }
        const double predicted = slope - 0.5 * curvature;
        if (!(predicted > 0.0)) {
            // Newton's model failed (an ill-conditioned start): a vertex step
            // towards the support point of largest variance still gains.
            const int best = static_cast<int>(std::max_element(g.begin(), g.end()) - g.begin());
            if (!(g[best] > p) || vertex_step(cands, p, design, design.points[best]) == 0.0) break;
            if (!factor.factor(information_matrix(cands, design, p), p)) break;
            outcome.newton_steps++;
            continue;
        }

        SupportDesign trial = design;
        InformationFactor trial_factor;
        bool accepted = false;
        for (double t = 1.0; t > 1e-12; t *= 0.5) {
            for (int i = 0; i < m; i++) trial.weights[i] = t == 1.0 ? v[i] : design.weights[i] + t * dw[i];
            normalise(trial.weights);
            if (!trial_factor.factor(information_matrix(cands, trial, p), p)) continue;
            const double gain = trial_factor.log_det() - phi;
            // Near the optimum the quadratic model is exact to rounding while
            // the gain itself drowns in it: take the Newton step when it
            // loses nothing beyond rounding.
            const double noise = 1e-13 * (1.0 + std::fabs(phi));
            if (gain >= 1e-4 * t * slope || (t == 1.0 && predicted < noise && gain > -noise)) {
                accepted = true;
                break;
            }
        }
        if (!accepted) break;
        design = trial;
        factor = trial_factor;
        outcome.newton_steps++;
    }
    return outcome;
}

}  // namespace fedorov::refine
