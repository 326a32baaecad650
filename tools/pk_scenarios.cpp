/*
 * Turns one grid of sampling times into parallel candidate sets, one for each scenario of scaled
 * typical values. A base model with unscaled values fixes the candidates and their times once;
 * each scenario then recomputes only the Fisher matrices, into one shared buffer, and packs them
 * with the same times. That shared enumeration is what keeps candidate k the same design in every
 * set.
 */
#include "pk_scenarios.h"

#include <memory>

#include "fedorov_model.h"

namespace pkgen {
namespace {

struct ModelFree {
    void operator()(fedorov_model *m) const { fedorov_model_free(m); }
};
struct CandidatesFree {
    void operator()(fedorov_model_candidates *c) const { fedorov_model_candidates_free(c); }
};
using Model = std::unique_ptr<fedorov_model, ModelFree>;

const char *const typical[] = {"ka", "CL", "V"};
const double nominal[] = {1.5, 2.0, 20.0};

// Multiplies the nominal values by factor, while the random effects' variances stay fixed. Returns
// null as soon as the library refuses a step; the unique_ptr then frees the half-built model.
Model pk_model(const std::array<double, 3> &factor) {
    fedorov_model *raw = nullptr;
    if (fedorov_model_create(&raw) != FEDOROV_OK) return nullptr;
    Model m(raw);
    const fedorov_model_structure s{1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_ELIMINATION_CL, 0,
                                    0, FEDOROV_EFFECT_NONE};
    const fedorov_dose dose{0.0, 100.0, 0.0};
    const fedorov_arm arm{nullptr, 1, &dose, 0.0};
    const double omega[] = {0.25, 0.09, 0.04};
    bool ok = fedorov_model_set_structure(m.get(), &s) == FEDOROV_OK;
    for (int k = 0; k < 3 && ok; k++)
        ok = fedorov_model_set_parameter(m.get(), typical[k], nominal[k] * factor[k], 1) == FEDOROV_OK &&
             fedorov_model_set_random_effect(m.get(), typical[k], FEDOROV_IIV_EXPONENTIAL, omega[k], 1) ==
                 FEDOROV_OK;
    ok = ok && fedorov_model_set_error(m.get(), 1, FEDOROV_ERROR_COMBINED, 0.01, 1, 0.01, 1) == FEDOROV_OK &&
         fedorov_model_add_arm(m.get(), &arm) == FEDOROV_OK;
    return ok ? std::move(m) : nullptr;
}

}  // namespace

std::vector<fedorov_candidates *> pk_scenario_sets(const std::vector<double> &grid, int samples, int N,
                                                   const std::vector<std::array<double, 3>> &factors) {
    std::vector<fedorov_candidates *> sets;
    const Model base = pk_model({1.0, 1.0, 1.0});
    fedorov_model_candidates *raw = nullptr;
    if (!base || fedorov_model_candidates_create(&raw) != FEDOROV_OK) return sets;
    const std::unique_ptr<fedorov_model_candidates, CandidatesFree> c(raw);
    const int response = 1;
    // The smallest and largest sizes are both samples, so each candidate has exactly that many
    // times: 5 grid times with samples = 2 give 10 candidates.
    const fedorov_sampling_group group{
        1, &response, static_cast<int>(grid.size()), grid.data(), samples, samples, 0, 0.0, 0, nullptr};
    if (fedorov_model_candidates_build(c.get(), base.get(), 1, &group, nullptr) != FEDOROV_OK) return sets;
    const int count = fedorov_model_candidates_count(c.get()), p = fedorov_model_candidates_npar(c.get());
    std::vector<int> ntps(count);
    std::vector<double> times, fisher(static_cast<size_t>(count) * p * p);
    // The library numbers candidates from 1, the vectors from 0. Times are laid end to end, and
    // ntps tells where each candidate's stretch ends.
    for (int k = 1; k <= count; k++) {
        ntps[k - 1] = fedorov_model_candidates_nsamples(c.get(), k);
        const double *t = fedorov_model_candidates_times(c.get(), k);
        times.insert(times.end(), t, t + ntps[k - 1]);
    }
    for (const std::array<double, 3> &factor : factors) {
        const Model scenario = pk_model(factor);
        fedorov_candidates *set = nullptr;
        if (!scenario ||
            fedorov_model_candidates_compute(c.get(), scenario.get(), 0, fisher.data()) != FEDOROV_OK ||
            fedorov_candidates_from_memory(count, p, N, ntps.data(), times.data(), fisher.data(), &set) !=
                FEDOROV_OK) {
            // The sets are raw pointers, so those already made must be freed here: the caller gets
            // one set per factor or none.
            for (fedorov_candidates *made : sets) fedorov_candidates_free(made);
            return {};
        }
        sets.push_back(set);
    }
    return sets;
}

}  // namespace pkgen
