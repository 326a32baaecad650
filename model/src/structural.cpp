#include "structural.h"

#include <algorithm>
#include <cmath>

namespace pharmacometrics {

namespace {

// The central concentration after a unit dose into the central compartment,
// sum over the modes of coefficient_i e^(-rate_i t): the rates are the
// eigenvalues of the disposition, the coefficients the residues of its
// transfer function (1/V) prod_j (s + k_j1) / prod_i (s + rate_i) with k_j1
// the peripheral compartments' rate constants back to the central one
// (Gibaldi and Perrier, Pharmacokinetics, 2nd ed., appendix B).
struct Disposition {
    int modes = 0;
    Jet rate[3];
    Jet coefficient[3];
};

// Bisection for a root of x^3 - a2 x^2 + a1 x - a0 in [left, right], where
// the cubic changes sign (or vanishes at an end): to the last bit of the
// bracket, so the root does not depend on a starting guess.
double cubic_root(double a2, double a1, double a0, double left, double right) {
    auto q = [&](double x) { return ((x - a2) * x + a1) * x - a0; };
    const double q_left = q(left);
    if (q_left == 0.0) return left;
    if (q(right) == 0.0) return right;
    for (int iteration = 0; iteration < 2100; iteration++) {
        const double middle = 0.5 * (left + right);
        if (!(middle > left && middle < right)) break;
        if ((q(middle) < 0.0) == (q_left < 0.0))
            left = middle;
        else
            right = middle;
    }
    return 0.5 * (left + right);
}

Disposition disposition(const fedorov_model_structure &s, const ParameterJets &p) {
    Disposition d;
    const Jet &v = p[V];
    const Jet k10 = s.elimination == FEDOROV_ELIMINATION_KE ? p[KE] : p[CL] / v;
    const Jet one = Jet::constant(v.n, 1.0);
    if (s.compartments == 1) {
        d.modes = 1;
        d.rate[0] = k10;
        d.coefficient[0] = one / v;
        return d;
    }
    const Jet k12 = p[Q2] / v, k21 = p[Q2] / p[V2];
    if (s.compartments == 2) {
        // Every term of the discriminant is positive: (k10 + k12 + k21)^2 -
        // 4 k10 k21 = (k10 - k21)^2 + k12 (k12 + 2 (k10 + k21)); the smaller
        // root from the product of the roots, without cancellation.
        const Jet sum = k10 + k12 + k21;
        const Jet gap = k10 - k21;
        const Jet disc = sqrt(gap * gap + k12 * (k12 + 2.0 * (k10 + k21)));
        const Jet alpha = (sum + disc) * 0.5;
        const Jet beta = k10 * k21 / alpha;
        d.modes = 2;
        d.rate[0] = alpha;
        d.rate[1] = beta;
        d.coefficient[0] = (alpha - k21) / (v * (alpha - beta));
        d.coefficient[1] = (k21 - beta) / (v * (alpha - beta));
        return d;
    }
    const Jet k13 = p[Q3] / v, k31 = p[Q3] / p[V3];
    // Characteristic polynomial of the mammillary system: x^3 - a2 x^2 +
    // a1 x - a0; its roots interlace with k21 and k31, which bracket them.
    const Jet a2 = k10 + k12 + k13 + k21 + k31;
    const Jet a1 = k10 * k21 + k10 * k31 + k12 * k31 + k13 * k21 + k21 * k31;
    const Jet a0 = k10 * k21 * k31;
    const double low = std::min(k21.value, k31.value), high = std::max(k21.value, k31.value);
    const double brackets[3][2] = {{high, a2.value}, {low, high}, {0.0, low}};
    d.modes = 3;
    for (int i = 0; i < 3; i++) {
        Jet x = Jet::constant(v.n, cubic_root(a2.value, a1.value, a0.value, brackets[i][0], brackets[i][1]));
        // Two Newton steps in jet arithmetic from the root give its first and
        // second derivatives (each step doubles the order that is exact).
        for (int step = 0; step < 2; step++) {
            const Jet q = ((x - a2) * x + a1) * x - a0;
            const Jet dq = (3.0 * x - 2.0 * a2) * x + a1;
            x = x - q / dq;
        }
        d.rate[i] = x;
    }
    for (int i = 0; i < 3; i++) {
        Jet denominator = v;
        for (int m = 0; m < 3; m++)
            if (m != i) denominator = denominator * (d.rate[m] - d.rate[i]);
        d.coefficient[i] = (k21 - d.rate[i]) * (k31 - d.rate[i]) / denominator;
    }
    return d;
}

// 1 - e^(-x), without cancellation for small x.
Jet one_minus_exp(const Jet &x) { return -expm1(-x); }

// One dose of the one-compartment model with first-order absorption away
// from ka = ke: f = A ka / (V (ka - ke)) (e^(-ke tau) - e^(-ka tau)) with its
// derivatives written out with respect to ka, the elimination parameter, V,
// the amount A and the time since the dose tau; the second derivatives come
// from differentiating those in jet arithmetic. The first derivatives are
// the closed forms of the candidate generator the bundled examples were
// written with, so its matrices come out bit for bit.
Jet oral_one_compartment(const fedorov_model_structure &s, const ParameterJets &p, const Jet &amount,
                         const Jet &tau) {
    const bool rate_constant = s.elimination == FEDOROV_ELIMINATION_KE;
    const Jet &k_a = p[ka], &v = p[V];
    const Jet &elimination = rate_constant ? p[KE] : p[CL];
    const Jet ke = rate_constant ? p[KE] : p[CL] / v;
    const Jet gap = k_a - ke;
    const Jet amplitude = amount * k_a / (v * gap);
    const Jet decay_elimination = exp(-ke * tau);
    const Jet decay_absorption = exp(-k_a * tau);
    const Jet shape = decay_elimination - decay_absorption;
    const Jet f = amplitude * shape;

    const Jet d_ka = -amount * ke / (v * gap * gap) * shape + amplitude * tau * decay_absorption;
    const Jet d_ke = amount * k_a / (v * gap * gap) * shape - amplitude * tau * decay_elimination;
    // With CL, V enters through the amplitude's 1/V and through ke = CL / V.
    const Jet d_elimination = rate_constant ? d_ke : d_ke / v;
    const Jet d_v = rate_constant ? -f / v : -f / v - ke / v * d_ke;
    const Jet d_amount = k_a / (v * gap) * shape;
    const Jet d_tau = amplitude * (k_a * decay_absorption - ke * decay_elimination);

    // The inputs are linear in the parameters (ka, CL or KE, V themselves;
    // A = F dose; tau = t - t_dose - tlag), so their own second derivatives
    // vanish.
    const Jet *inputs[5] = {&k_a, &elimination, &v, &amount, &tau};
    const Jet *partials[5] = {&d_ka, &d_elimination, &d_v, &d_amount, &d_tau};
    Jet r = Jet::constant(f.n, f.value);
    for (int d = 0; d < f.n; d++) {
        double g = 0.0;
        for (int q = 0; q < 5; q++) g += partials[q]->value * inputs[q]->gradient[d];
        r.gradient[d] = g;
        for (int e = 0; e <= d; e++) {
            double h = 0.0;
            for (int q = 0; q < 5; q++) h += partials[q]->gradient[e] * inputs[q]->gradient[d];
            r.hessian[d * (d + 1) / 2 + e] = h;
        }
    }
    return r;
}

// The classic form loses about log2(4 / x) bits of the difference of the
// two exponentials, x = |ka - ke| tau, to cancellation: below x = 1/4 the
// limit form takes over.
constexpr double near_threshold = 0.25;

// One dose given tau ago (tau > 0), or, with interval > 0, the regimen's
// steady state at the phase tau (0 < tau <= interval).
Jet dose_response(const fedorov_model_structure &s, const ParameterJets &p, const Disposition &d,
                  const fedorov_dose &dose, const Jet &tau, double interval) {
    const int n = tau.n;
    Jet total = Jet::constant(n, 0.0);
    if (s.input == FEDOROV_INPUT_BOLUS) {
        for (int i = 0; i < d.modes; i++) {
            Jet term = d.coefficient[i] * exp(-d.rate[i] * tau);
            if (interval > 0.0) term = term / one_minus_exp(d.rate[i] * interval);
            total = total + term;
        }
        return total * dose.amount;
    }
    if (s.input == FEDOROV_INPUT_INFUSION) {
        const double duration = dose.duration;
        for (int i = 0; i < d.modes; i++) {
            const Jet &rate = d.rate[i];
            Jet term;
            if (interval > 0.0) {
                // The doses before the current one have ended: a geometric
                // series of their tails; the current one runs or has ended.
                const Jet ended = one_minus_exp(rate * duration) / one_minus_exp(rate * interval);
                if (tau.value <= duration)
                    term = one_minus_exp(rate * tau) + ended * exp(-rate * (tau - duration + interval));
                else
                    term = ended * exp(-rate * (tau - duration));
            } else if (tau.value <= duration) {
                term = one_minus_exp(rate * tau);
            } else {
                term = exp(-rate * (tau - duration)) * one_minus_exp(rate * duration);
            }
            total = total + d.coefficient[i] * term / rate;
        }
        return total * (dose.amount / duration);
    }
    // First-order absorption: the depot e^(-ka t) convolved with each mode.
    const Jet &k_a = p[ka];
    const Jet amount = s.bioavailability ? p[F] * dose.amount : Jet::constant(n, dose.amount);
    if (s.compartments == 1 && interval == 0.0 &&
        std::fabs(k_a.value - d.rate[0].value) * tau.value >= near_threshold)
        return oral_one_compartment(s, p, amount, tau);
    for (int i = 0; i < d.modes; i++) {
        const Jet &rate = d.rate[i];
        Jet term;
        if (interval > 0.0) {
            // g(x) = e^(-x tau) / (1 - e^(-x I)) summed over the doses; the
            // mode's term -(g(ka) - g(rate)) / (ka - rate) by the product
            // rule of divided differences: two positive terms.
            const Jet s_rate = 1.0 / one_minus_exp(rate * interval);
            const Jet s_ka = 1.0 / one_minus_exp(k_a * interval);
            const Jet interval_jet = Jet::constant(n, interval);
            term = exponential_difference(k_a, rate, tau) * s_rate +
                   exp(-k_a * tau) * s_ka * s_rate * exponential_difference(k_a, rate, interval_jet);
        } else {
            term = exponential_difference(k_a, rate, tau);
        }
        total = total + d.coefficient[i] * term;
    }
    return amount * k_a * total;
}

}  // namespace

Jet exponential_difference(const Jet &a, const Jet &b, const Jet &u) {
    if (std::fabs(a.value - b.value) * u.value < near_threshold) {
        // With c the mean and h the half difference of the rates:
        // u e^(-c u) sinh(h u) / (h u).
        const Jet c = (a + b) * 0.5, h = (a - b) * 0.5;
        return u * exp(-c * u) * sinhc_small(h * u);
    }
    return (exp(-b * u) - exp(-a * u)) / (a - b);
}

Jet concentration(const fedorov_model_structure &s, const ParameterJets &p, const Arm &arm, double t) {
    const int n = p[V].n;
    const Disposition d = disposition(s, p);
    const bool lagged = s.lag != 0;
    Jet total = Jet::constant(n, 0.0);
    for (const fedorov_dose &dose : arm.doses) {
        Jet tau = Jet::constant(n, t - dose.time);
        if (lagged) tau = tau - p[tlag];
        if (arm.interval > 0.0) {
            // The phase in the regimen, in (0, interval]: a dose at the
            // sample's time comes after the sample.
            double periods = std::ceil(tau.value / arm.interval) - 1.0;
            double phase = tau.value - periods * arm.interval;
            if (phase <= 0.0) periods -= 1.0;
            if (phase > arm.interval) periods += 1.0;
            tau = tau - periods * arm.interval;
            total = total + dose_response(s, p, d, dose, tau, arm.interval);
        } else if (tau.value > 0.0) {
            total = total + dose_response(s, p, d, dose, tau, 0.0);
        }
    }
    return total;
}

Jet effect(const fedorov_model_structure &s, const ParameterJets &p, const Jet &c) {
    const Jet &e0 = p[E0];
    // C^gamma, with C = 0 (before any dose) as 0: every derivative of C
    // vanishes there too.
    auto hill = [&](const Jet &x) { return x.value > 0.0 ? pow(x, p[gamma]) : Jet::constant(x.n, 0.0); };
    switch (s.effect) {
    case FEDOROV_EFFECT_LINEAR:
        return e0 + p[slope] * c;
    case FEDOROV_EFFECT_EMAX:
        return e0 + p[Emax] * c / (p[EC50] + c);
    case FEDOROV_EFFECT_SIGMOID_EMAX: {
        const Jet cg = hill(c);
        return e0 + p[Emax] * cg / (pow(p[EC50], p[gamma]) + cg);
    }
    case FEDOROV_EFFECT_IMAX:
        return e0 * (1.0 - p[Imax] * c / (p[IC50] + c));
    case FEDOROV_EFFECT_SIGMOID_IMAX: {
        const Jet cg = hill(c);
        return e0 * (1.0 - p[Imax] * cg / (pow(p[IC50], p[gamma]) + cg));
    }
    default:
        return c;
    }
}

}  // namespace pharmacometrics
