#include "pk_model.h"

#include <cmath>

#include "spd_inverse.h"

namespace pkgen {

// f(t) = D ka / (V (ka - ke)) (exp(-ke t) - exp(-ka t)), ke = CL / V, with
// its analytic derivatives. ka = ke (the flip-flop point) is excluded by the
// caller.
Concentration concentration(const PkParameters &par, double t) {
    const double ke = par.cl / par.v;
    const double gap = par.ka - ke;
    const double amplitude = par.dose * par.ka / (par.v * gap);
    const double decay_elimination = std::exp(-ke * t);
    const double decay_absorption = std::exp(-par.ka * t);
    const double shape = decay_elimination - decay_absorption;
    const double f = amplitude * shape;

    const double d_ka = -par.dose * ke / (par.v * gap * gap) * shape + amplitude * t * decay_absorption;
    const double d_ke = par.dose * par.ka / (par.v * gap * gap) * shape - amplitude * t * decay_elimination;
    const double d_cl = d_ke / par.v;
    // V enters directly through the amplitude's 1/V and through ke = CL / V.
    const double d_v = -f / par.v - ke / par.v * d_ke;
    return {f, {d_ka, d_cl, d_v}};
}

FisherMatrix fo_fisher(const PkParameters &par, const std::vector<double> &times) {
    const int n = static_cast<int>(times.size());
    const double theta[3] = {par.ka, par.cl, par.v};
    const double omega2[3] = {par.omega2_ka, par.omega2_cl, par.omega2_v};

    std::vector<double> mean(n);
    std::vector<double> jacobian(static_cast<size_t>(n) * 3);  // df/dtheta
    std::vector<double> h(static_cast<size_t>(n) * 3);         // df/deta at eta = 0
    for (int i = 0; i < n; i++) {
        const Concentration c = concentration(par, times[i]);
        mean[i] = c.value;
        for (int j = 0; j < 3; j++) {
            jacobian[i * 3 + j] = c.gradient[j];
            // theta_j exp(eta_j): d/deta_j = theta_j df/dtheta_j.
            h[i * 3 + j] = theta[j] * c.gradient[j];
        }
    }

    // dV/da for the five variance parameters, n x n row-major each.
    std::vector<std::vector<double>> dv(5, std::vector<double>(static_cast<size_t>(n) * n, 0.0));
    std::vector<double> variance(static_cast<size_t>(n) * n, 0.0);
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            for (int j = 0; j < 3; j++) {
                dv[j][r * n + c] = h[r * 3 + j] * h[c * 3 + j];
                variance[r * n + c] += omega2[j] * dv[j][r * n + c];
            }
        }
    for (int i = 0; i < n; i++) {
        if (par.error_model == ErrorModel::sd_sum) {
            const double sd = par.sigma_add + par.sigma_prop * mean[i];
            variance[i * n + i] += sd * sd;
            dv[3][i * n + i] = 2.0 * sd;
            dv[4][i * n + i] = 2.0 * sd * mean[i];
        } else {
            variance[i * n + i] +=
                par.sigma_add * par.sigma_add + par.sigma_prop * par.sigma_prop * mean[i] * mean[i];
            dv[3][i * n + i] = 2.0 * par.sigma_add;
            dv[4][i * n + i] = 2.0 * par.sigma_prop * mean[i] * mean[i];
        }
    }
    const std::vector<double> vinv = spd_inverse(variance, n);

    FisherMatrix fisher{};
    constexpr int p = parameter_count;
    // Each entry is computed once and mirrored, so the matrix is exactly symmetric.
    for (int a = 0; a < 3; a++)
        for (int b = 0; b <= a; b++) {
            double s = 0.0;
            for (int r = 0; r < n; r++)
                for (int c = 0; c < n; c++) s += jacobian[r * 3 + a] * vinv[r * n + c] * jacobian[c * 3 + b];
            fisher[a * p + b] = fisher[b * p + a] = s;
        }

    // W_a = V^-1 dV/da; the variance block is 1/2 tr(W_a W_b).
    std::vector<std::vector<double>> w(5, std::vector<double>(static_cast<size_t>(n) * n, 0.0));
    for (int a = 0; a < 5; a++)
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) {
                double s = 0.0;
                for (int k = 0; k < n; k++) s += vinv[r * n + k] * dv[a][k * n + c];
                w[a][r * n + c] = s;
            }
    for (int a = 0; a < 5; a++)
        for (int b = 0; b <= a; b++) {
            double trace = 0.0;
            for (int r = 0; r < n; r++)
                for (int c = 0; c < n; c++) trace += w[a][r * n + c] * w[b][c * n + r];
            fisher[(OMEGA2_KA + a) * p + (OMEGA2_KA + b)] = fisher[(OMEGA2_KA + b) * p + (OMEGA2_KA + a)] =
                0.5 * trace;
        }
    return fisher;
}

}  // namespace pkgen
