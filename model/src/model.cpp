#include "model.h"

#include <cmath>
#include <sstream>

#include "format.h"

namespace pharmacometrics {

namespace {

const char *const names[parameter_id_count] = {"ka", "CL", "KE",   "V",    "Q2",   "V2",   "Q3",    "V3",   "tlag",
                                               "F",  "E0", "Emax", "Imax", "EC50", "IC50", "gamma", "slope"};

bool needs_positive(ParameterId id) {
    switch (id) {
    case E0:
    case Emax:
    case slope:
    case tlag:
        return false;
    default:
        return true;
    }
}

}  // namespace

const char *parameter_name(ParameterId id) { return names[id]; }

std::vector<ParameterId> structural_parameters(const fedorov_model_structure &s) {
    std::vector<ParameterId> p;
    if (s.input == FEDOROV_INPUT_FIRST_ORDER) p.push_back(ka);
    p.push_back(s.elimination == FEDOROV_ELIMINATION_KE ? KE : CL);
    p.push_back(V);
    if (s.compartments >= 2) {
        p.push_back(Q2);
        p.push_back(V2);
    }
    if (s.compartments >= 3) {
        p.push_back(Q3);
        p.push_back(V3);
    }
    if (s.lag) p.push_back(tlag);
    if (s.bioavailability) p.push_back(F);
    switch (s.effect) {
    case FEDOROV_EFFECT_LINEAR:
        p.insert(p.end(), {E0, slope});
        break;
    case FEDOROV_EFFECT_EMAX:
        p.insert(p.end(), {E0, Emax, EC50});
        break;
    case FEDOROV_EFFECT_SIGMOID_EMAX:
        p.insert(p.end(), {E0, Emax, EC50, gamma});
        break;
    case FEDOROV_EFFECT_IMAX:
        p.insert(p.end(), {E0, Imax, IC50});
        break;
    case FEDOROV_EFFECT_SIGMOID_IMAX:
        p.insert(p.end(), {E0, Imax, IC50, gamma});
        break;
    default:
        break;
    }
    return p;
}

bool error_has_a(int form) { return form != FEDOROV_ERROR_PROPORTIONAL; }
bool error_has_b(int form) {
    return form == FEDOROV_ERROR_PROPORTIONAL || form == FEDOROV_ERROR_COMBINED ||
           form == FEDOROV_ERROR_COMBINED_SD;
}

std::string check_sigma(int form, int scale, double value) {
    if (!std::isfinite(value)) return "is not finite";
    // A combined error may have one part 0 (the other keeps the variance
    // positive), except the sd-sum of variances, whose derivative by a part
    // divides by its square root.
    const bool combined = form == FEDOROV_ERROR_COMBINED || form == FEDOROV_ERROR_COMBINED_SD;
    const bool may_vanish = combined && !(form == FEDOROV_ERROR_COMBINED_SD && scale == FEDOROV_SIGMA_VARIANCE);
    if (may_vanish ? value < 0.0 : !(value > 0.0)) return may_vanish ? "must be 0 or more" : "must be positive";
    return "";
}

std::string check_parameter_value(ParameterId id, double value) {
    if (!std::isfinite(value)) return std::string("is not finite: give a finite typical value");
    if (needs_positive(id) && !(value > 0.0)) return std::string("must be positive");
    if (id == tlag && value < 0.0) return std::string("must not be negative");
    return "";
}

namespace {

// ASCII letters compared without their case ("KA" is ka), whatever the locale.
bool same_name(const char *a, const char *b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

}  // namespace

int Model::find_parameter(const char *name) const {
    if (!name) return -1;
    for (size_t i = 0; i < parameters.size(); i++)
        if (same_name(name, parameter_name(parameters[i].id))) return static_cast<int>(i);
    return -1;
}

std::vector<ValueEntry> Model::values() const {
    std::vector<ValueEntry> v;
    for (size_t i = 0; i < parameters.size(); i++)
        v.push_back({parameter_name(parameters[i].id), FEDOROV_VALUE_FIXED_EFFECT, parameters[i].estimated,
                     static_cast<int>(i), -1, -1, false});
    for (size_t i = 0; i < parameters.size(); i++)
        if (parameters[i].iiv != FEDOROV_IIV_NONE)
            v.push_back({std::string("omega2_") + parameter_name(parameters[i].id), FEDOROV_VALUE_OMEGA,
                         parameters[i].omega_estimated, static_cast<int>(i), -1, -1, false});
    // Covariances by the packed lower triangle of Omega: the later parameter
    // (row) slowest, then the earlier (column).
    for (size_t j = 0; j < parameters.size(); j++)
        for (size_t i = 0; i < j; i++)
            for (size_t k = 0; k < covariances.size(); k++)
                if (covariances[k].first == static_cast<int>(i) && covariances[k].second == static_cast<int>(j))
                    v.push_back({std::string("omega_") + parameter_name(parameters[i].id) + "_" +
                                     parameter_name(parameters[j].id),
                                 FEDOROV_VALUE_COVARIANCE, covariances[k].estimated, -1, static_cast<int>(k), -1,
                                 false});
    const std::string prefix = sigma_scale == FEDOROV_SIGMA_SD ? "sigma_" : "sigma2_";
    const char *response_names[2] = {"C", "E"};
    for (int r = 0; r < nresponses(); r++) {
        const ErrorModel &e = errors[r];
        if (!e.set) continue;
        const std::string suffix = nresponses() == 2 ? std::string("_") + response_names[r] : std::string();
        if (error_has_a(e.form))
            v.push_back({prefix + (e.form == FEDOROV_ERROR_EXPONENTIAL ? "exp" : "add") + suffix,
                         FEDOROV_VALUE_SIGMA, e.a_estimated, -1, -1, r, true});
        if (error_has_b(e.form))
            v.push_back({prefix + "prop" + suffix, FEDOROV_VALUE_SIGMA, e.b_estimated, -1, -1, r, false});
    }
    return v;
}

double value_of(const Model &m, const ValueEntry &e) {
    switch (e.kind) {
    case FEDOROV_VALUE_FIXED_EFFECT:
        return m.parameters[e.parameter].value;
    case FEDOROV_VALUE_OMEGA:
        return m.parameters[e.parameter].omega;
    case FEDOROV_VALUE_COVARIANCE:
        return m.covariances[e.covariance].value;
    default:
        return e.is_a ? m.errors[e.response].a : m.errors[e.response].b;
    }
}

void set_value(Model &m, const ValueEntry &e, double value) {
    switch (e.kind) {
    case FEDOROV_VALUE_FIXED_EFFECT:
        m.parameters[e.parameter].value = value;
        m.parameters[e.parameter].has_value = true;
        break;
    case FEDOROV_VALUE_OMEGA:
        m.parameters[e.parameter].omega = value;
        break;
    case FEDOROV_VALUE_COVARIANCE:
        m.covariances[e.covariance].value = value;
        break;
    default:
        (e.is_a ? m.errors[e.response].a : m.errors[e.response].b) = value;
        break;
    }
}

// Cholesky factorisation of Omega over the random effects (Golub and Van
// Loan, Algorithm 4.2.1): "" when positive definite, else the random effect
// whose pivot is not positive.
std::string check_omega(const Model &m) {
    std::vector<int> random;
    for (size_t i = 0; i < m.parameters.size(); i++)
        if (m.parameters[i].iiv != FEDOROV_IIV_NONE) random.push_back(static_cast<int>(i));
    const size_t q = random.size();
    std::vector<double> a(q * q, 0.0);
    for (size_t i = 0; i < q; i++) a[i * q + i] = m.parameters[random[i]].omega;
    for (const Covariance &c : m.covariances)
        for (size_t i = 0; i < q; i++)
            for (size_t j = 0; j < q; j++)
                if (random[i] == c.first && random[j] == c.second) a[i * q + j] = a[j * q + i] = c.value;
    for (size_t j = 0; j < q; j++) {
        double d = a[j * q + j];
        for (size_t k = 0; k < j; k++) d -= a[j * q + k] * a[j * q + k];
        if (!(d > 1e-14 * m.parameters[random[j]].omega))
            return std::string(
                       "Omega is not positive definite: its factorisation fails at the random effect on ") +
                   parameter_name(m.parameters[random[j]].id) +
                   " (a covariance is too large for the variances): lower the covariances or raise the variances";
        a[j * q + j] = std::sqrt(d);
        for (size_t i = j + 1; i < q; i++) {
            double s = a[i * q + j];
            for (size_t k = 0; k < j; k++) s -= a[i * q + k] * a[j * q + k];
            a[i * q + j] = s / a[j * q + j];
        }
    }
    return "";
}

std::string check_model(const Model &m) {
    if (!m.has_structure) return "the model has no structure: set it with fedorov_model_set_structure";
    for (const Parameter &p : m.parameters) {
        const char *name = parameter_name(p.id);
        if (!p.has_value)
            return std::string("parameter ") + name + " has no value: give its typical value (" + name + " = ...)";
        const std::string why = check_parameter_value(p.id, p.value);
        if (!why.empty()) return std::string("parameter ") + name + " = " + format_number(p.value) + " " + why;
        if (p.iiv != FEDOROV_IIV_NONE) {
            if (!(std::isfinite(p.omega) && p.omega > 0.0))
                return std::string("omega2_") + name + " = " + format_number(p.omega) +
                       ": the variance of a random effect must be positive and finite";
            if (p.iiv != FEDOROV_IIV_ADDITIVE && p.value == 0.0)
                return std::string("the ") + (p.iiv == FEDOROV_IIV_EXPONENTIAL ? "exponential" : "proportional") +
                       " random effect on " + name + " has no effect at " + name +
                       " = 0: give it a nonzero value or make the random effect additive";
        }
    }
    for (const Covariance &c : m.covariances)
        if (!std::isfinite(c.value))
            return std::string("omega_") + parameter_name(m.parameters[c.first].id) + "_" +
                   parameter_name(m.parameters[c.second].id) + " is not finite";
    const std::string omega = check_omega(m);
    if (!omega.empty()) return omega;
    const char *response_names[2] = {"C (the concentration)", "E (the effect)"};
    for (int r = 0; r < m.nresponses(); r++) {
        const ErrorModel &e = m.errors[r];
        if (!e.set)
            return std::string("response ") + response_names[r] +
                   " has no residual error: set one with fedorov_model_set_error";
        if (error_has_a(e.form) && !(std::isfinite(e.a) && e.a > 0.0))
            return std::string("the residual error of response ") + response_names[r] +
                   " has a = " + format_number(e.a) + ": it must be positive and finite";
        if (error_has_b(e.form) && !(std::isfinite(e.b) && e.b > 0.0))
            return std::string("the residual error of response ") + response_names[r] +
                   " has b = " + format_number(e.b) + ": it must be positive and finite";
    }
    bool any = false;
    for (const ValueEntry &e : m.values()) any = any || e.estimated;
    if (!any)
        return "no value of the model is estimated: mark at least one parameter, variance or sigma estimated";
    if (m.arms.empty()) return "the model has no dose arm: add one with fedorov_model_add_arm";
    return "";
}

Layout Model::layout() const {
    Layout l;
    l.nstructural = static_cast<int>(parameters.size());
    l.jet_index.assign(parameters.size(), -1);
    for (size_t i = 0; i < parameters.size(); i++) {
        if (parameters[i].estimated || parameters[i].iiv != FEDOROV_IIV_NONE) l.jet_index[i] = l.ndirections++;
        if (parameters[i].estimated) l.fixed.push_back(static_cast<int>(i));
        if (parameters[i].iiv != FEDOROV_IIV_NONE) l.random.push_back(static_cast<int>(i));
    }
    for (size_t j = 0; j < l.random.size(); j++) {
        const Parameter &p = parameters[l.random[j]];
        if (p.omega_estimated) l.omega_estimated.push_back(static_cast<int>(l.omega.size()));
        l.omega.push_back({static_cast<int>(j), static_cast<int>(j), p.omega, p.omega_estimated});
    }
    for (size_t j = 0; j < l.random.size(); j++)
        for (size_t i = 0; i < j; i++)
            for (const Covariance &c : covariances)
                if (c.first == l.random[i] && c.second == l.random[j]) {
                    if (c.estimated) l.omega_estimated.push_back(static_cast<int>(l.omega.size()));
                    l.omega.push_back({static_cast<int>(i), static_cast<int>(j), c.value, c.estimated});
                }
    for (int r = 0; r < nresponses(); r++) {
        const ErrorModel &e = errors[r];
        if (error_has_a(e.form) && e.a_estimated) l.sigmas.push_back({r, true});
        if (error_has_b(e.form) && e.b_estimated) l.sigmas.push_back({r, false});
    }
    l.npar = static_cast<int>(l.fixed.size() + l.omega_estimated.size() + l.sigmas.size());
    return l;
}

}  // namespace pharmacometrics
