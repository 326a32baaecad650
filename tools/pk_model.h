// One-compartment model with first-order absorption after a single oral dose,
// exponential inter-subject variability on ka, CL and V, and a combined
// additive and proportional residual error in one of its two usual forms:
// the population Fisher information of one subject by the first-order (FO)
// approximation.
#ifndef FEDOROV_TOOLS_PK_MODEL_H
#define FEDOROV_TOOLS_PK_MODEL_H

#include <array>
#include <vector>

namespace pkgen {

// The combined residual error. sigma_add and sigma_prop are standard
// deviations in both forms.
enum class ErrorModel {
    sd_sum,        // sd = sigma_add + sigma_prop * f (the bundled example's)
    variance_sum,  // variance = sigma_add^2 + sigma_prop^2 * f^2
};

struct PkParameters {
    double ka = 1.5;          // absorption rate constant (1/h)
    double cl = 2.0;          // clearance (L/h)
    double v = 20.0;          // volume of distribution (L)
    double omega2_ka = 0.25;  // variance of the random effect on ka
    double omega2_cl = 0.09;  // ... on CL
    double omega2_v = 0.04;   // ... on V
    double sigma_add = 0.1;   // additive residual sd (mg/L)
    double sigma_prop = 0.1;  // proportional residual sd (fraction of f)
    double dose = 100.0;      // single oral dose (mg)
    ErrorModel error_model = ErrorModel::sd_sum;
};

// Order of the parameters in the Fisher matrix.
constexpr int parameter_count = 8;
enum Parameter { KA, CL, V, OMEGA2_KA, OMEGA2_CL, OMEGA2_V, SIGMA_ADD, SIGMA_PROP };

// Concentration and its gradient with respect to (ka, CL, V) at time t.
struct Concentration {
    double value;
    std::array<double, 3> gradient;
};
Concentration concentration(const PkParameters &par, double t);

// Full 8 x 8 Fisher matrix (row-major) of one subject sampled at the given
// times, in the block-diagonal FO form: J' V^-1 J for the fixed effects,
// 1/2 tr(V^-1 dV/da V^-1 dV/db) for the five variance parameters, zero
// between the two blocks. V = H Omega H' + Sigma, H = df/deta at eta = 0.
using FisherMatrix = std::array<double, parameter_count * parameter_count>;
FisherMatrix fo_fisher(const PkParameters &par, const std::vector<double> &times);

}  // namespace pkgen

#endif
