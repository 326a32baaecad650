// Draws of a model's random effects, eta ~ N(0, Omega): eta = L z with L
// the Cholesky factor of Omega and z standard normal by the Box-Muller
// transform of a 64-bit Mersenne twister, both fully specified, so that a
// seed draws the same values everywhere.
#ifndef FEDOROV_CLI_STUDY_RANDOM_EFFECTS_H
#define FEDOROV_CLI_STUDY_RANDOM_EFFECTS_H

#include <random>
#include <string>
#include <vector>

#include "fedorov_model.h"

namespace fedorov_cli {

class RandomEffects {
public:
    // Throws Failure(exit_bad_arguments) naming the study when Omega is not
    // positive definite.
    RandomEffects(const fedorov_model *m, unsigned long long seed, const std::string &study);
    int count() const { return q_; }
    // The next subject's random effects (count() values).
    const std::vector<double> &draw();

private:
    int q_;
    std::vector<double> factor_, z_, eta_;
    std::mt19937_64 random_;
};

}  // namespace fedorov_cli

#endif
