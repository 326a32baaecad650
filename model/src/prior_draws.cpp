// fedorov_model_draw_scenarios: a prior's scenarios of the model's values, the
// one draw behind every door that asks for ED over a prior (the program's
// --prior, the R package's fedorov_scenarios()).
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "boundary.h"
#include "fedorov_model.h"
#include "format.h"
#include "model.h"

namespace {

// A standard normal deviate (Box and Muller 1958) from two uniforms in (0, 1).
double standard_normal(std::mt19937_64 &random) {
    // The shift keeps the top 53 bits, which a double holds exactly, and the added half keeps the
    // uniform above 0: the smallest is 2^-54, so the logarithm stays finite and no deviate exceeds
    // about 8.65 in size.
    const double scale = 1.0 / 9007199254740992.0;  // 2^-53
    // The two uniforms are drawn in separate statements because the order of evaluation inside one
    // expression is not fixed, and a seed has to give the same deviates everywhere. Each deviate
    // uses up two engine outputs; the sine partner is not kept.
    const double u1 = (static_cast<double>(random() >> 11) + 0.5) * scale;
    const double u2 = (static_cast<double>(random() >> 11) + 0.5) * scale;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// The prior as the draw uses it, whichever way it was given.
struct Prior {
    // Entry i of both lists belongs to row and column i of the covariance, which is stored row by
    // row as [i * n + j].
    std::vector<int> parameters, forms;
    std::vector<double> covariance;
};

const char *form_name(int form) {
    return form == FEDOROV_IIV_EXPONENTIAL    ? "exponential"
           : form == FEDOROV_IIV_PROPORTIONAL ? "proportional"
                                              : "additive";
}

// "" with *out the prior of m's own random effects, or why there is none.
std::string own_prior(const fedorov_model *m, Prior *out) {
    // The Omega matrix is q x q, so the count is settled before anything is sized from it.
    const int q = fedorov_model_nrandom(m);
    if (q < 1)
        return "the model has no random effects, whose Omega would be the prior: give it random effects or "
               "pass a prior";
    for (int j = 0; j < q; j++) {
        out->parameters.push_back(fedorov_model_random_parameter(m, j));
        out->forms.push_back(m->model.parameters[out->parameters.back()].iiv);
    }
    out->covariance.resize(static_cast<size_t>(q) * q);
    fedorov_model_omega(m, out->covariance.data());
    return "";
}

// "" with *out a copy of the caller's prior, or why it does not fit m.
std::string given_prior(const fedorov_model *m, const fedorov_model_prior &p, Prior *out) {
    // Everything is checked before the first assignment to *out, so a refused prior leaves it
    // empty.
    if (p.n < 1) return "prior.n = " + std::to_string(p.n) + ": a prior needs at least one parameter";
    if (!p.parameters || !p.forms || !p.covariance)
        return "prior: parameters, forms and covariance must not be NULL";
    const int nstructural = fedorov_model_nstructural(m);
    // A parameter named twice would have its first draw overwritten by its second, since each draw
    // starts from the nominal value.
    std::vector<bool> seen(static_cast<size_t>(nstructural), false);
    for (int i = 0; i < p.n; i++) {
        const int k = p.parameters[i];
        // The range test comes before k is used for the name lookup and as an index into seen.
        if (k < 0 || k >= nstructural)
            return "prior.parameters[" + std::to_string(i) + "] = " + std::to_string(k) +
                   ": the model's structural parameters are 0 to " + std::to_string(nstructural - 1);
        const std::string name = fedorov_model_structural_name(m, k);
        if (seen[k]) return "prior.parameters names " + name + " twice";
        seen[k] = true;
        const int form = p.forms[i];
        if (form != FEDOROV_IIV_EXPONENTIAL && form != FEDOROV_IIV_PROPORTIONAL && form != FEDOROV_IIV_ADDITIVE)
            return "prior.forms[" + std::to_string(i) + "] (" + name + ") = " + std::to_string(form) +
                   ": use FEDOROV_IIV_EXPONENTIAL, FEDOROV_IIV_PROPORTIONAL or FEDOROV_IIV_ADDITIVE";
    }
    const size_t n = static_cast<size_t>(p.n);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            const double v = p.covariance[i * n + j];
            const std::string at = "prior.covariance[" + std::to_string(i) + "][" + std::to_string(j) +
                                   "] = " + pharmacometrics::format_number(v);
            // Finiteness is tested before symmetry because a NaN differs even from itself and
            // would be reported as an asymmetry.
            if (!std::isfinite(v)) return at + " is not finite";
            // The factorisation reads only the lower triangle, so without this test a different
            // upper triangle would be ignored without a word.
            if (v != p.covariance[j * n + i])
                return at + " differs from [" + std::to_string(j) + "][" + std::to_string(i) +
                       "]: the covariance must be exactly symmetric";
        }
    out->parameters.assign(p.parameters, p.parameters + p.n);
    out->forms.assign(p.forms, p.forms + p.n);
    out->covariance.assign(p.covariance, p.covariance + n * n);
    return "";
}

// The lower Cholesky factor of the n x n covariance in place of it, or false
// when the covariance is not positive definite (Golub & Van Loan, Algorithm
// 4.2.1, by columns).
bool cholesky(std::vector<double> &covariance, int n) {
    // The factor is built apart from the input and starts at zero, so its upper triangle stays
    // zero. For example, {4, 2, 2, 5} gives {2, 0, 1, 2}: sqrt(4), 2 / 2 and sqrt(5 - 1).
    std::vector<double> factor(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; j++) {
        double d = covariance[j * n + j];
        for (int k = 0; k < j; k++) d -= factor[j * n + k] * factor[j * n + k];
        // Written as a negation so that a NaN pivot fails too. {1, 2, 2, 1} stops here at the
        // second column with d = 1 - 4 = -3, and the covariance is left as it was.
        if (!(d > 0.0)) return false;
        factor[j * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; i++) {
            double s = covariance[i * n + j];
            for (int k = 0; k < j; k++) s -= factor[i * n + k] * factor[j * n + k];
            factor[i * n + j] = s / factor[j * n + j];
        }
    }
    covariance.swap(factor);
    return true;
}

}  // namespace

// Fills values with count rows of one full value vector each. The same model, prior and seed give
// the same rows, and a larger count only appends rows, because scenario s uses up its deviates
// before scenario s + 1 begins. A null m is answered first, since the message is kept inside the
// model.
extern "C" int fedorov_model_draw_scenarios(fedorov_model *m, const fedorov_model_prior *prior, int count,
                                            unsigned long long seed, double *values) {
    if (!m) return FEDOROV_BAD_ARGUMENT;
    return pharmacometrics::at_boundary(m->model.message, "fedorov_model_draw_scenarios", [&]() -> std::string {
        const std::string whole = pharmacometrics::check_model(m->model);
        if (!whole.empty()) return whole;
        if (count < 1) return "count = " + std::to_string(count) + ": draw at least one scenario";
        if (!values) return "the output array is NULL";
        const size_t nvalues = m->values.size();
        // Dividing the limit avoids the overflow that multiplying count by the row size could
        // cause in the test itself. The cast relies on count having been found positive above.
        if (static_cast<size_t>(count) > SIZE_MAX / sizeof(double) / nvalues)
            return std::to_string(count) + " scenarios of " + std::to_string(nvalues) +
                   " values are more than memory addresses: draw fewer";
        Prior p;
        const std::string refused = prior ? given_prior(m, *prior, &p) : own_prior(m, &p);
        if (!refused.empty()) return refused;
        const int n = static_cast<int>(p.parameters.size());
        // From here on p.covariance holds the lower Cholesky factor, not the covariance.
        if (!cholesky(p.covariance, n))
            return prior ? "prior.covariance is not positive definite"
                         : "the model's Omega, the prior, is not positive definite";

        // Rows are gathered here and copied out only after the last one is accepted, so a refusal
        // leaves the caller's array untouched.
        std::vector<double> nominal(nvalues), drawn(nvalues * static_cast<size_t>(count));
        fedorov_model_get_values(m, nominal.data());
        std::mt19937_64 random(seed);
        std::vector<double> z(n), eta(n);
        fedorov_model *check = nullptr;
        // Candidate rows are tried on a copy, so m keeps its own values.
        if (fedorov_model_copy(m, &check) != FEDOROV_OK) throw std::bad_alloc();
        const std::unique_ptr<fedorov_model, void (*)(fedorov_model *)> owner(check, fedorov_model_free);
        for (int s = 0; s < count; s++) {
            for (double &x : z) x = standard_normal(random);
            double *row = drawn.data() + static_cast<size_t>(s) * nvalues;
            // Values that the prior does not name keep their nominal value in each scenario.
            std::copy(nominal.begin(), nominal.end(), row);
            for (int i = 0; i < n; i++) {
                eta[i] = 0.0;
                // Multiplying independent deviates by the factor gives them the prior's
                // covariance; k stops at i because the rest of the row is zero. With the factor
                // {2, 0, 1, 2} and z = (1, 0.5), eta is (2, 2).
                for (int k = 0; k <= i; k++) eta[i] += p.covariance[i * n + k] * z[k];
                // The typical values lead the values, in the structural order.
                const double typical = nominal[p.parameters[i]];
                // With a typical value of 10 and eta 0.2 the three forms give about 12.21, 12 and
                // 10.2. The exponential form keeps the sign of the typical value, while the other
                // two can cross zero.
                row[p.parameters[i]] = p.forms[i] == FEDOROV_IIV_EXPONENTIAL    ? typical * std::exp(eta[i])
                                       : p.forms[i] == FEDOROV_IIV_PROPORTIONAL ? typical * (1.0 + eta[i])
                                                                                : typical + eta[i];
            }
            // The first row the model refuses ends the whole draw. Skipping or redrawing it would
            // truncate the prior's distribution.
            if (fedorov_model_set_values(check, row) != FEDOROV_OK) {
                std::string forms;
                // Collects each form other than the exponential once, for the hint in the message,
                // giving for example "proportional or additive".
                for (int i = 0; i < n; i++)
                    if (p.forms[i] != FEDOROV_IIV_EXPONENTIAL &&
                        forms.find(form_name(p.forms[i])) == std::string::npos)
                        forms += (forms.empty() ? "" : " or ") + std::string(form_name(p.forms[i]));
                // The text is assembled before owner frees the copy whose message it quotes.
                return "scenario " + std::to_string(s + 1) + " of " + std::to_string(count) + ": " +
                       fedorov_model_message(check) +
                       (forms.empty() ? std::string()
                                      : "; the prior's " + forms +
                                            " form reaches values out of the parameter's domain: use the "
                                            "exponential form or a smaller variance");
            }
        }
        std::copy(drawn.begin(), drawn.end(), values);
        return "";
    });
}
