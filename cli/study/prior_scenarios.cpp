// ED's scenarios from a study: the typical values drawn from the study's own
// between-subject distribution, eta ~ N(0, Omega) (eta = L z with L the
// Cholesky factor of Omega and z standard normal by the Box-Muller transform
// of a 64-bit Mersenne twister, both fully specified, so that a seed draws
// the same scenarios everywhere), each parameter by its random effect's form.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "study/study.h"

namespace fedorov_cli {
namespace {

// A standard normal deviate (Box and Muller 1958) from two uniforms in (0, 1).
double standard_normal(std::mt19937_64 &random) {
    const double scale = 1.0 / 9007199254740992.0;  // 2^-53
    const double u1 = (static_cast<double>(random() >> 11) + 0.5) * scale;
    const double u2 = (static_cast<double>(random() >> 11) + 0.5) * scale;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

}  // namespace

std::vector<CandidateSet> prior_scenarios(fedorov_model_candidates *c, const fedorov_model *m, int N, int count,
                                          unsigned long long seed, int threads, const std::string &study) {
    const int q = fedorov_model_nrandom(m);
    if (q < 1)
        throw Failure(exit_bad_arguments,
                      study + ": --prior draws the typical values from the random effects, and it has none");
    std::vector<double> omega(static_cast<size_t>(q) * q), l(static_cast<size_t>(q) * q, 0.0);
    fedorov_model_omega(m, omega.data());
    for (int j = 0; j < q; j++) {
        double d = omega[j * q + j];
        for (int k = 0; k < j; k++) d -= l[j * q + k] * l[j * q + k];
        if (!(d > 0.0)) throw Failure(exit_bad_arguments, study + ": Omega is not positive definite");
        l[j * q + j] = std::sqrt(d);
        for (int i = j + 1; i < q; i++) {
            double s = omega[i * q + j];
            for (int k = 0; k < j; k++) s -= l[i * q + k] * l[j * q + k];
            l[i * q + j] = s / l[j * q + j];
        }
    }
    fedorov_model *raw = nullptr;
    if (fedorov_model_copy(m, &raw) != FEDOROV_OK) throw std::bad_alloc();
    const ModelHandle draw(raw);
    const int nvalues = fedorov_model_nvalues(m), nstructural = fedorov_model_nstructural(m);
    std::vector<double> nominal(nvalues), values(nvalues), individual(nstructural), z(q), eta(q);
    fedorov_model_get_values(m, nominal.data());

    const int ncand = fedorov_model_candidates_count(c), p = fedorov_model_candidates_npar(c);
    std::vector<int> ntps(ncand);
    std::vector<double> times, fisher(static_cast<size_t>(ncand) * p * p);
    for (int k = 1; k <= ncand; k++) {
        ntps[k - 1] = fedorov_model_candidates_nsamples(c, k);
        const double *t = fedorov_model_candidates_times(c, k);
        times.insert(times.end(), t, t + ntps[k - 1]);
    }
    std::mt19937_64 random(seed);
    std::vector<CandidateSet> sets;
    for (int s = 0; s < count; s++) {
        for (double &x : z) x = standard_normal(random);
        for (int i = 0; i < q; i++) {
            eta[i] = 0.0;
            for (int k = 0; k <= i; k++) eta[i] += l[i * q + k] * z[k];
        }
        // The typical values are the values' first entries, in the
        // structural parameters' order; the rest (Omega, sigmas) stay.
        values = nominal;
        fedorov_model_set_values(draw.get(), nominal.data());
        if (fedorov_model_individual(draw.get(), eta.data(), individual.data()) != FEDOROV_OK ||
            (std::copy(individual.begin(), individual.end(), values.begin()),
             fedorov_model_set_values(draw.get(), values.data()) != FEDOROV_OK))
            throw Failure(exit_bad_arguments, study + ": scenario " + std::to_string(s + 1) +
                                                  " of --prior: " + fedorov_model_message(draw.get()));
        const int computed = fedorov_model_candidates_compute(c, draw.get(), threads, fisher.data());
        if (computed == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
        if (computed != FEDOROV_OK)
            throw Failure(exit_bad_arguments, study + ": scenario " + std::to_string(s + 1) +
                                                  " of --prior: " + fedorov_model_candidates_message(c));
        fedorov_candidates *set = nullptr;
        const int made =
            fedorov_candidates_from_memory(ncand, p, N, ntps.data(), times.data(), fisher.data(), &set);
        if (made == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
        if (made != FEDOROV_OK) throw Failure(exit_code_of_status(made), "the scenarios' candidates: see above");
        sets.emplace_back(set);
    }
    return sets;
}

}  // namespace fedorov_cli
