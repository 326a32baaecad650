// The schedule's picture from a study: each arm's typical prediction of
// each response over the sampling grid's span, and its 90 % prediction band,
// the 5th and 95th percentiles at each time of simulated subjects whose
// typical values are drawn from the population by the model library
// (fedorov_model_draw_scenarios, so that the same study draws the same band
// everywhere); and the design's protocols
// with their samples.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "study/study.h"

namespace fedorov_cli {

namespace {

constexpr int grid_points = 241;
constexpr int simulated_subjects = 1000;

// The q-th quantile of values (which it reorders), by the rank
// ceil(q n) (the inverse of the empirical distribution).
double quantile(std::vector<double> &values, double q) {
    const size_t rank = static_cast<size_t>(std::max(1.0, std::ceil(q * static_cast<double>(values.size())))) - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

void predict(fedorov_model *m, int arm, int response, const double *individual, const std::vector<double> &times,
             std::vector<double> &out, const std::string &study) {
    out.resize(times.size());
    if (fedorov_model_predict(m, arm, response, individual, static_cast<int>(times.size()), times.data(),
                              out.data()) != FEDOROV_OK)
        throw Failure(exit_bad_file, study + ": the schedule's predictions: " + fedorov_model_message(m));
}

}  // namespace

void schedule_predictions(fedorov_model *m, const fedorov_model_candidates *c,
                          const std::vector<SamplingGroup> &groups, const RunReport &r, unsigned long long seed,
                          const std::string &study, ScheduleCurves &out) {
    double last = 0.0;
    for (const SamplingGroup &g : groups)
        if (!g.times.empty()) last = std::max(last, g.times.back());
    if (!(last > 0.0)) last = 1.0;
    std::vector<double> times(grid_points);
    for (int i = 0; i < grid_points; i++) times[i] = last * i / (grid_points - 1);

    // The arms of the design, in the model's order.
    std::vector<int> arms;
    for (const FinalProtocol &fp : r.run.protocols) arms.push_back(fedorov_model_candidates_arm(c, fp.candidate));
    std::sort(arms.begin(), arms.end());
    arms.erase(std::unique(arms.begin(), arms.end()), arms.end());
    const bool named = fedorov_model_narms(m) > 1;

    const int nresponses = fedorov_model_nresponses(m);
    const int nstructural = fedorov_model_nstructural(m);
    out.responses.clear();
    out.curves.assign(static_cast<size_t>(nresponses), {});
    for (int response = 1; response <= nresponses; response++)
        out.responses.push_back(std::string(fedorov_model_response_name(m, response)) + " (typical, 90 % band)");
    // The same subjects for every arm and response.
    std::vector<std::vector<double>> individuals(simulated_subjects, std::vector<double>(nstructural));
    if (fedorov_model_nrandom(m) > 0) {
        // A subject's individual parameters are a scenario's typical values,
        // the values' first entries.
        const size_t nvalues = static_cast<size_t>(fedorov_model_nvalues(m));
        std::vector<double> values(nvalues * simulated_subjects);
        const int drawn = fedorov_model_draw_scenarios(m, nullptr, simulated_subjects, seed, values.data());
        if (drawn == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
        if (drawn != FEDOROV_OK)
            throw Failure(exit_bad_file, study + ": the schedule's subjects: " + fedorov_model_message(m));
        for (int s = 0; s < simulated_subjects; s++)
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(s * nvalues),
                      values.begin() + static_cast<std::ptrdiff_t>(s * nvalues + nstructural),
                      individuals[s].begin());
    } else {
        for (std::vector<double> &individual : individuals)
            if (fedorov_model_individual(m, nullptr, individual.data()) != FEDOROV_OK)
                throw Failure(exit_bad_file, study + ": the schedule's subjects: " + fedorov_model_message(m));
    }
    std::vector<double> prediction;
    std::vector<std::vector<double>> at_time(grid_points, std::vector<double>(simulated_subjects));
    for (int response = 1; response <= nresponses; response++) {
        for (int arm : arms) {
            ScheduleCurve curve;
            curve.arm = named ? fedorov_model_arm_name(m, arm) : "";
            curve.times = times;
            predict(m, arm, response, nullptr, times, curve.typical, study);
            for (int s = 0; s < simulated_subjects; s++) {
                predict(m, arm, response, individuals[s].data(), times, prediction, study);
                for (int i = 0; i < grid_points; i++) at_time[i][s] = prediction[i];
            }
            for (int i = 0; i < grid_points; i++) {
                curve.low.push_back(quantile(at_time[i], 0.05));
                curve.high.push_back(quantile(at_time[i], 0.95));
            }
            out.curves[response - 1].push_back(std::move(curve));
        }
    }
    out.simulated = simulated_subjects;
    out.protocols.clear();
    for (size_t i = 0; i < r.run.protocols.size(); i++) {
        const FinalProtocol &fp = r.run.protocols[i];
        ScheduleProtocol protocol;
        const int arm = fedorov_model_candidates_arm(c, fp.candidate);
        protocol.arm = named ? fedorov_model_arm_name(m, arm) : "";
        protocol.arm_index = static_cast<int>(std::find(arms.begin(), arms.end(), arm) - arms.begin());
        // The exact design's whole subjects.
        protocol.subjects = i < r.exact.counts.size() ? r.exact.counts[i] : fp.subjects;
        const int n = fedorov_model_candidates_nsamples(c, fp.candidate);
        const double *t = fedorov_model_candidates_times(c, fp.candidate);
        const int *responses = fedorov_model_candidates_responses(c, fp.candidate);
        for (int i = 0; i < n; i++) {
            protocol.times.push_back(t[i]);
            protocol.responses.push_back(responses[i] - 1);
        }
        out.protocols.push_back(std::move(protocol));
    }
}

}  // namespace fedorov_cli
