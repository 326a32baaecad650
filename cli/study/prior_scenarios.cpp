// ED's scenarios from a study: the typical values drawn by the model library
// from the study's own between-subject distribution, eta ~ N(0, Omega), each
// parameter by its random effect's form (fedorov_model_draw_scenarios: a
// seed draws the same scenarios everywhere, the R package's included).
#include <string>
#include <vector>

#include "exit_codes.h"
#include "study/study.h"

namespace fedorov_cli {

// Returns count sets in the order of the draws. All describe the same candidates, with the same
// sample counts and times; only the information matrices differ, computed at each scenario's own
// typical values. A failure throws, so the caller gets the whole list or none of it.
std::vector<CandidateSet> prior_scenarios(fedorov_model_candidates *c, const fedorov_model *m, int N, int count,
                                          unsigned long long seed, int threads, const std::string &study) {
    if (fedorov_model_nrandom(m) < 1)
        throw Failure(exit_bad_arguments,
                      study + ": --prior draws the typical values from the random effects, and it has none");
    // Setting a scenario's values changes the model and m is const, so the work is done on a copy
    // held by draw.
    fedorov_model *raw = nullptr;
    if (fedorov_model_copy(m, &raw) != FEDOROV_OK) throw std::bad_alloc();
    const ModelHandle draw(raw);
    const int nvalues = fedorov_model_nvalues(m);
    // The scenarios lie end to end: with 6 values each, the one at s = 2 starts at values[12]. The
    // cast makes the product a size_t before it could overflow an int.
    std::vector<double> values(static_cast<size_t>(nvalues) * count);
    const int drawn = fedorov_model_draw_scenarios(draw.get(), nullptr, count, seed, values.data());
    if (drawn == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
    if (drawn != FEDOROV_OK)
        throw Failure(exit_bad_arguments, study + ": --prior: " + fedorov_model_message(draw.get()));

    const int ncand = fedorov_model_candidates_count(c), p = fedorov_model_candidates_npar(c);
    // The library counts candidates from 1, these vectors from 0. The times are joined without
    // gaps, so ntps is what splits them again: counts of 2 and 3 give five times, the last three
    // being the second candidate's.
    std::vector<int> ntps(ncand);
    std::vector<double> times, fisher(static_cast<size_t>(ncand) * p * p);
    for (int k = 1; k <= ncand; k++) {
        ntps[k - 1] = fedorov_model_candidates_nsamples(c, k);
        const double *t = fedorov_model_candidates_times(c, k);
        times.insert(times.end(), t, t + ntps[k - 1]);
    }
    std::vector<CandidateSet> sets;
    for (int s = 0; s < count; s++) {
        // Each scenario's values passed the draw's checks.
        if (fedorov_model_set_values(draw.get(), values.data() + static_cast<size_t>(s) * nvalues) != FEDOROV_OK)
            throw Failure(exit_bad_arguments, study + ": scenario " + std::to_string(s + 1) +
                                                  " of --prior: " + fedorov_model_message(draw.get()));
        // The one fisher buffer is refilled on every pass, so this scenario's set has to be made
        // from it before the next compute.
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
