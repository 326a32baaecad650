/*
 * Computes what one sampling time contributes: the prediction, its derivatives by the fixed and
 * random effects, and the residual variance with its own derivatives, all packed into one flat
 * array of doubles. RecordLayout fixes the offsets, and sample_record fills them from a Jet, which
 * carries value, gradient and second derivatives through the model together. The RecordLayout has
 * to be built from the same Layout that is passed along with it, and the caller's array must hold
 * rl.size doubles. An empty string means success; otherwise the text gives the reason. predict
 * takes the same path for the value alone.
 */
#include "sample_record.h"

#include <cmath>

#include "format.h"
#include "structural.h"

namespace pharmacometrics {

// Each offset builds on the one before, so the order of the assignments matters. With 3 fixed
// effects, 2 random effects, 1 sigma and the full matrix, the blocks start at 0, 1, 4, 6, 7, 8 and
// 14, and size is 17. Without the full matrix the last two blocks are empty and size is 8.
RecordLayout::RecordLayout(const Layout &l, bool full_matrix) {
    nfixed = static_cast<int>(l.fixed.size());
    nrandom = static_cast<int>(l.random.size());
    nsigma = static_cast<int>(l.sigmas.size());
    full = full_matrix;
    prediction = 0;
    jacobian = 1;
    random = jacobian + nfixed;
    residual = random + nrandom;
    residual_sigma = residual + 1;
    random_theta = residual_sigma + nsigma;
    residual_theta = random_theta + (full ? nrandom * nfixed : 0);
    size = residual_theta + (full ? nfixed : 0);
}

namespace {

// The residual variance at prediction f (natural scale) and its derivatives
// by the error's a and b and by f.
struct Residual {
    double variance, by_a, by_b, by_prediction;
};

// The products keep one order so that the generator of the bundled example
// (standard deviations) is matched bit for bit: (2 sb) f f, (2 sd) f.
Residual residual(const ErrorModel &e, int scale, double f) {
    const double a = e.a, b = e.b;
    // Here a and b are standard deviations and enter squared. A proportional error with b = 0.2 at
    // f = 10 has variance 4, derivative 40 by b and 0.8 by f.
    if (scale == FEDOROV_SIGMA_SD) {
        switch (e.form) {
        case FEDOROV_ERROR_ADDITIVE:
        case FEDOROV_ERROR_EXPONENTIAL:
            return {a * a, 2.0 * a, 0.0, 0.0};
        case FEDOROV_ERROR_PROPORTIONAL:
            return {b * b * f * f, 0.0, 2.0 * b * f * f, 2.0 * b * b * f};
        case FEDOROV_ERROR_COMBINED:
            return {a * a + b * b * f * f, 2.0 * a, 2.0 * b * f * f, 2.0 * b * b * f};
        default: {
            // The standard deviations are added before squaring, unlike the combined form: a = 1,
            // b = 0.2 and f = 10 give 9 here and 5 there.
            const double sd = a + b * f;
            return {sd * sd, 2.0 * sd, 2.0 * sd * f, 2.0 * sd * b};
        }
        }
    }
    // From here a and b are variances, so the forms named below are linear in them.
    switch (e.form) {
    case FEDOROV_ERROR_ADDITIVE:
    case FEDOROV_ERROR_EXPONENTIAL:
        return {a, 1.0, 0.0, 0.0};
    case FEDOROV_ERROR_PROPORTIONAL:
        return {b * f * f, 0.0, f * f, 2.0 * b * f};
    case FEDOROV_ERROR_COMBINED:
        return {a + b * f * f, 1.0, f * f, 2.0 * b * f};
    default: {
        // sd = sqrt(a) + sqrt(b) f with a and b variances.
        const double sa = std::sqrt(a), sb = std::sqrt(b);
        const double sd = sa + sb * f;
        // By the chain rule 2 sd times 1 / (2 sa) is sd / sa. With a = 4, b = 0.25 and f = 4, sd
        // is 4 and the entries are 16, 2, 32 and 4.
        return {sd * sd, sd / sa, sd * f / sb, 2.0 * sd * sb};
    }
    }
}

Jet response_jet(const Model &m, const Layout &layout, const double *values, int arm, int response, double t) {
    ParameterJets p;
    const int n = layout.ndirections;
    for (size_t i = 0; i < m.parameters.size(); i++) {
        const ParameterId id = m.parameters[i].id;
        // A negative index marks a parameter that nothing is differentiated by, so it enters as a
        // constant.
        p.p[id] = layout.jet_index[i] >= 0 ? Jet::variable(n, values[i], layout.jet_index[i])
                                           : Jet::constant(n, values[i]);
    }
    const Jet c = concentration(m.structure, p, m.arms[arm], t);
    // The effect takes the concentration as a Jet, so its derivatives include those passed on
    // through the concentration.
    return response == 0 ? c : effect(m.structure, p, c);
}

const char *response_label(const Model &m, int response) {
    if (m.nresponses() == 1) return "C";
    return response == 0 ? "C" : "E";
}

}  // namespace

double predict(const Model &m, const double *values, int arm, int response, double t) {
    Layout none;
    // With each index at -1 all parameters become constants, and only the value is of use.
    none.jet_index.assign(m.parameters.size(), -1);
    return response_jet(m, none, values, arm, response, t).value;
}

std::string sample_record(const Model &m, const Layout &layout, const RecordLayout &rl, const double *values,
                          int arm, int response, double t, double *record) {
    const Jet f = response_jet(m, layout, values, arm, response, t);
    const ErrorModel &error = m.errors[response];
    const std::string where = std::string("response ") + response_label(m, response) + " at time " +
                              format_number(t) + " of arm " + std::to_string(arm + 1);
    if (!std::isfinite(f.value)) return "the prediction of " + where + " is not finite";
    const bool log_scale = error.form == FEDOROV_ERROR_EXPONENTIAL;
    if (log_scale && !(f.value > 0.0))
        return "the prediction of " + where + " is " + format_number(f.value) +
               ", which an exponential (log-scale) error cannot take: leave the time out of the grid "
               "(before the first dose the concentration is 0)";
    const Jet y = log_scale ? log(f) : f;
    // The variance is evaluated at the natural-scale f even when y is its logarithm.
    const Residual res = residual(error, m.sigma_scale, f.value);
    if (!(std::isfinite(res.variance) && res.variance > 0.0))
        return "the residual variance of " + where + " is " + format_number(res.variance) +
               " (its error is proportional and its prediction 0): add an additive part to the error or "
               "leave the time out of the grid";

    record[rl.prediction] = y.value;
    // Two lookups are needed: layout.fixed gives the parameter's position, and jet_index turns
    // that into its direction in the gradient.
    for (int a = 0; a < rl.nfixed; a++) record[rl.jacobian + a] = y.gradient[layout.jet_index[layout.fixed[a]]];
    for (int j = 0; j < rl.nrandom; j++) {
        const int parameter = layout.random[j];
        const double g = y.gradient[layout.jet_index[parameter]];
        // dP/deta at eta = 0: P for the exponential and proportional forms,
        // 1 for the additive one.
        record[rl.random + j] = m.parameters[parameter].iiv == FEDOROV_IIV_ADDITIVE ? g : values[parameter] * g;
    }
    record[rl.residual] = res.variance;
    for (int s = 0; s < rl.nsigma; s++) {
        const Layout::Sigma &sigma = layout.sigmas[s];
        // A sigma of another response does not affect this variance, so its derivative is 0.
        record[rl.residual_sigma + s] = sigma.response != response ? 0.0 : sigma.is_a ? res.by_a : res.by_b;
    }
    if (rl.full) {
        for (int j = 0; j < rl.nrandom; j++) {
            const int parameter = layout.random[j];
            const int jr = layout.jet_index[parameter];
            const bool additive = m.parameters[parameter].iiv == FEDOROV_IIV_ADDITIVE;
            for (int a = 0; a < rl.nfixed; a++) {
                const int ja = layout.jet_index[layout.fixed[a]];
                const double second = y.second(jr, ja);
                // d(P g)/dtheta_a = [a is P] g + P dg/dtheta_a.
                double v = additive ? second : values[parameter] * second;
                // The extra term arises only when the fixed effect is the typical value of the
                // same parameter. With P = 2, g = 3 and a second derivative of 0.5, the entry is 4
                // there and 1 for other fixed effects.
                if (!additive && layout.fixed[a] == parameter) v = y.gradient[jr] + v;
                record[rl.random_theta + j * rl.nfixed + a] = v;
            }
        }
        // The residual variance depends on theta through f (not through log f).
        for (int a = 0; a < rl.nfixed; a++)
            record[rl.residual_theta + a] =
                log_scale ? 0.0 : res.by_prediction * f.gradient[layout.jet_index[layout.fixed[a]]];
    }
    // The value can be finite while a derivative is not, so the whole record is scanned. It has
    // already been written by then, so the caller must go by the returned text.
    for (int k = 0; k < rl.size; k++)
        if (!std::isfinite(record[k])) return "a derivative of the prediction of " + where + " is not finite";
    return "";
}

}  // namespace pharmacometrics
