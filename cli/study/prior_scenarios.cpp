// ED's scenarios from a study: the typical values drawn from the study's own
// between-subject distribution, eta ~ N(0, Omega) (study/random_effects.h:
// a seed draws the same scenarios everywhere), each parameter by its random
// effect's form.
#include <string>
#include <vector>

#include "exit_codes.h"
#include "study/random_effects.h"
#include "study/study.h"

namespace fedorov_cli {

std::vector<CandidateSet> prior_scenarios(fedorov_model_candidates *c, const fedorov_model *m, int N, int count,
                                          unsigned long long seed, int threads, const std::string &study) {
    const int q = fedorov_model_nrandom(m);
    if (q < 1)
        throw Failure(exit_bad_arguments,
                      study + ": --prior draws the typical values from the random effects, and it has none");
    RandomEffects effects(m, seed, study);
    fedorov_model *raw = nullptr;
    if (fedorov_model_copy(m, &raw) != FEDOROV_OK) throw std::bad_alloc();
    const ModelHandle draw(raw);
    const int nvalues = fedorov_model_nvalues(m), nstructural = fedorov_model_nstructural(m);
    std::vector<double> nominal(nvalues), values(nvalues), individual(nstructural);
    fedorov_model_get_values(m, nominal.data());

    const int ncand = fedorov_model_candidates_count(c), p = fedorov_model_candidates_npar(c);
    std::vector<int> ntps(ncand);
    std::vector<double> times, fisher(static_cast<size_t>(ncand) * p * p);
    for (int k = 1; k <= ncand; k++) {
        ntps[k - 1] = fedorov_model_candidates_nsamples(c, k);
        const double *t = fedorov_model_candidates_times(c, k);
        times.insert(times.end(), t, t + ntps[k - 1]);
    }
    std::vector<CandidateSet> sets;
    for (int s = 0; s < count; s++) {
        const std::vector<double> &eta = effects.draw();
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
