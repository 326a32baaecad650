/*
 * Draws correlated normal vectors from independent ones. The constructor factors Omega once into a
 * lower triangle stored by rows, and draw() multiplies that factor by fresh standard normal
 * deviates. The generator's state carries over from call to call, so a result depends on the seed
 * and on how many draws came before it.
 */
#include "study/random_effects.h"

#include <cmath>

#include "exit_codes.h"

namespace fedorov_cli {

namespace {

// A standard normal deviate (Box and Muller 1958) from two uniforms in (0, 1).
double standard_normal(std::mt19937_64 &random) {
    const double scale = 1.0 / 9007199254740992.0;  // 2^-53
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly. The half step keeps u1 above
    // 0, where the logarithm would be infinite.
    const double u1 = (static_cast<double>(random() >> 11) + 0.5) * scale;
    const double u2 = (static_cast<double>(random() >> 11) + 0.5) * scale;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

}  // namespace

RandomEffects::RandomEffects(const fedorov_model *m, unsigned long long seed, const std::string &study)
    : q_(fedorov_model_nrandom(m)), random_(seed) {
    const int q = q_;
    std::vector<double> omega(static_cast<size_t>(q) * q);
    factor_.assign(static_cast<size_t>(q) * q, 0.0);
    if (q > 0) fedorov_model_omega(m, omega.data());
    // Works column by column: Omega = [4 2; 2 5] gives 2 on the diagonal, 2 / 2 = 1 below it, then
    // sqrt(5 - 1 * 1) = 2.
    for (int j = 0; j < q; j++) {
        double d = omega[j * q + j];
        for (int k = 0; k < j; k++) d -= factor_[j * q + k] * factor_[j * q + k];
        // Negated so that a NaN is refused too.
        if (!(d > 0.0)) throw Failure(exit_bad_arguments, study + ": Omega is not positive definite");
        factor_[j * q + j] = std::sqrt(d);
        for (int i = j + 1; i < q; i++) {
            double s = omega[i * q + j];
            for (int k = 0; k < j; k++) s -= factor_[i * q + k] * factor_[j * q + k];
            factor_[i * q + j] = s / factor_[j * q + j];
        }
    }
    z_.resize(q);
    eta_.resize(q);
}

// The reference is to eta_, which the next call overwrites.
const std::vector<double> &RandomEffects::draw() {
    for (double &x : z_) x = standard_normal(random_);
    for (int i = 0; i < q_; i++) {
        eta_[i] = 0.0;
        for (int k = 0; k <= i; k++) eta_[i] += factor_[i * q_ + k] * z_[k];
    }
    return eta_;
}

}  // namespace fedorov_cli
