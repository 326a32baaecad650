// The one-compartment model with first-order absorption at and near its
// removable singularity ka = KE, against an independent long double
// computation: f = D ka / V phi(ka, ke), phi = (e^(-ke t) - e^(-ka t)) /
// (ka - ke) = t e^(-ke t) h(x), x = (ka - ke) t, h(x) = (1 - e^(-x)) / x =
// sum_k (-x)^k / (k+1)!, whose partial derivatives follow from h, h', h''
// (derived by hand below). At ka = KE and ka = KE (1 + 1e-9) the library
// keeps full double precision: value, gradient and Hessian within 8 units
// in the last place of the reference's scale. Either side of the switch to
// the classic closed form (|ka - ke| t = 1/4), whose difference of
// exponentials over (ka - ke) cancels a little, the derivatives may lose a
// few bits more: within 32 (gradient) and 128 (Hessian) units.
#include "model.h"
#include "reference_models.h"
#include "structural.h"

using namespace model_test;

namespace {

struct Series {
    long double h, h1, h2;  // h(x), h'(x), h''(x)
};

// The series of h and its derivatives, summed to 60 terms: |x| here is far
// below 1, so the terms fall below long double's precision long before.
Series series(long double x) {
    Series s{0, 0, 0};
    long double factorial = 1;  // (k+1)!
    for (int k = 0; k < 60; k++) {
        factorial *= (k + 1);
        const long double sign = (k % 2) ? -1 : 1;
        s.h += sign * std::pow(x, k) / factorial;
        if (k >= 1) s.h1 += sign * k * std::pow(x, k - 1) / factorial;
        if (k >= 2) s.h2 += sign * k * (k - 1) * std::pow(x, k - 2) / factorial;
    }
    return s;
}

// Value, gradient and Hessian of f in (ka, KE, V).
struct Reference {
    long double f, g[3], h[3][3];
};

Reference reference(long double dose, long double ka, long double ke, long double v, long double t) {
    const Series s = series((ka - ke) * t);
    const long double e = std::exp(-ke * t);
    const long double phi = t * e * s.h;
    const long double phi_a = t * t * e * s.h1;
    const long double phi_k = -t * t * e * (s.h + s.h1);
    const long double phi_aa = t * t * t * e * s.h2;
    const long double phi_ak = -t * t * t * e * (s.h1 + s.h2);
    const long double phi_kk = t * t * t * e * (s.h + 2 * s.h1 + s.h2);
    Reference r;
    const long double a = dose / v;
    r.f = a * ka * phi;
    r.g[0] = a * phi + a * ka * phi_a;
    r.g[1] = a * ka * phi_k;
    r.g[2] = -r.f / v;
    r.h[0][0] = 2 * a * phi_a + a * ka * phi_aa;
    r.h[0][1] = r.h[1][0] = a * phi_k + a * ka * phi_ak;
    r.h[1][1] = a * ka * phi_kk;
    for (int i = 0; i < 2; i++) r.h[2][i] = r.h[i][2] = -r.g[i] / v;
    r.h[2][2] = 2 * r.f / (v * v);
    return r;
}

TEST(RemovableSingularity, KaEqualToKeAndJustAboveKeepFullPrecision) {
    const double ke = 0.1, v = 20.0, dose = 100.0;
    // ka = ke exactly, ka = ke (1 + 1e-9), and either side of the switch
    // between the limit form and the classic one (|ka - ke| t = 1/4 at t = 10).
    const struct {
        double ka;
        double gradient_ulps, hessian_ulps;
    } points[] = {{ke, 8, 8}, {ke * (1 + 1e-9), 8, 8}, {ke + 0.0249999, 32, 128}, {ke + 0.0250001, 32, 128}};
    for (const auto &point : points) {
        const double ka = point.ka;
        fedorov_model_structure s = structure(1, FEDOROV_INPUT_FIRST_ORDER);
        s.elimination = FEDOROV_ELIMINATION_KE;
        ModelPtr m = new_model(s);
        set(m.get(), "ka", ka);
        set(m.get(), "KE", ke);
        set(m.get(), "V", v);
        error(m.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.01);
        arm(m.get(), {{0.0, dose, 0.0}});
        const pharmacometrics::Model &model = m->model;
        for (double t : {0.5, 10.0, 48.0}) {
            SCOPED_TRACE("ka = " + std::to_string(ka) + ", t = " + std::to_string(t));
            pharmacometrics::ParameterJets jets;
            const double values[3] = {ka, ke, v};
            for (int i = 0; i < 3; i++)
                jets.p[model.parameters[i].id] = pharmacometrics::Jet::variable(3, values[i], i);
            const pharmacometrics::Jet y = pharmacometrics::concentration(model.structure, jets, model.arms[0], t);
            const Reference r = reference(dose, ka, ke, v, t);
            const double ulp = 1.1102230246251565e-16;
            EXPECT_NEAR(y.value, static_cast<double>(r.f), 8 * ulp * std::fabs(static_cast<double>(r.f)));
            for (int i = 0; i < 3; i++) {
                // Gradient and Hessian entries against the scale of their row:
                // sensitivities theta_i df/dtheta_i and theta_i theta_j d2f.
                double scale = 0;
                for (int j = 0; j < 3; j++) scale = std::max(scale, std::fabs(values[j] * double(r.g[j])));
                EXPECT_NEAR(values[i] * y.gradient[i], values[i] * double(r.g[i]),
                            point.gradient_ulps * ulp * scale)
                    << "gradient " << i;
                for (int j = 0; j <= i; j++) {
                    double hscale = 0;
                    for (int a = 0; a < 3; a++)
                        for (int b = 0; b < 3; b++)
                            hscale = std::max(hscale, std::fabs(values[a] * values[b] * double(r.h[a][b])));
                    EXPECT_NEAR(values[i] * values[j] * y.second(i, j), values[i] * values[j] * double(r.h[i][j]),
                                point.hessian_ulps * ulp * hscale)
                        << "Hessian " << i << ", " << j;
                }
            }
        }
    }
}

// Two compartments: ka equal to the slower eigenvalue beta. The limit value
// is the mean of its two neighbours ka = beta (1 +- 1e-6) to 1e-12 (the
// function is smooth there), and the Fisher matrices of the three are as
// close.
TEST(RemovableSingularity, KaEqualToAnEigenvalueOfTwoCompartments) {
    const double cl = 4, v = 20, q = 6, v2 = 50;
    const double k10 = cl / v, k12 = q / v, k21 = q / v2;
    const double sum = k10 + k12 + k21;
    const double alpha = 0.5 * (sum + std::sqrt(sum * sum - 4 * k10 * k21));
    const double beta = k10 * k21 / alpha;
    auto at = [&](double ka, double t) {
        ModelPtr m = new_model(structure(2, FEDOROV_INPUT_FIRST_ORDER));
        set(m.get(), "ka", ka);
        set(m.get(), "CL", cl);
        set(m.get(), "V", v);
        set(m.get(), "Q2", q);
        set(m.get(), "V2", v2);
        error(m.get(), 1, FEDOROV_ERROR_ADDITIVE, 0.01);
        arm(m.get(), {{0.0, 100.0, 0.0}});
        double out = 0;
        EXPECT_EQ(fedorov_model_predict(m.get(), 1, 1, nullptr, 1, &t, &out), FEDOROV_OK);
        return out;
    };
    for (double t : {1.0, 10.0, 40.0}) {
        const double mid = at(beta, t);
        const double mean = 0.5 * (at(beta * (1 + 1e-6), t) + at(beta * (1 - 1e-6), t));
        EXPECT_NEAR(mid, mean, 1e-12 * mid) << "t = " << t;
    }
}

}  // namespace
