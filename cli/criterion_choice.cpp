#include "criterion_choice.h"

#include "exit_codes.h"

namespace fedorov_cli {

void choose_criterion(const Options &o, const std::vector<std::string> &names, int p,
                      const std::vector<const fedorov_candidates *> &scenarios, ChosenCriterion &chosen,
                      RunReport &report) {
    fedorov_criterion_init(&chosen.criterion);
    fedorov_criterion &c = chosen.criterion;
    if (o.criterion == "ed") {
        chosen.scenarios = scenarios;
        chosen.scenario_weights = o.scenario_weights;
        if (chosen.scenario_weights.empty())
            chosen.scenario_weights.assign(scenarios.size(), 1.0 / static_cast<double>(scenarios.size()));
        c.kind = FEDOROV_CRITERION_ED;
        c.nscenarios = static_cast<int>(chosen.scenarios.size());
        c.scenarios = chosen.scenarios.data();
        c.scenario_weights = chosen.scenario_weights.data();
    } else if (o.criterion == "ds") {
        const std::string problem = resolve_interest(o.interest_items, names, p, chosen.interest);
        if (!problem.empty()) throw Failure(exit_bad_arguments, problem);
        c.kind = FEDOROV_CRITERION_DS;
        c.ninterest = static_cast<int>(chosen.interest.size());
        c.interest = chosen.interest.data();
    } else if (o.criterion == "a") {
        if (!o.a_weights.empty() && o.a_weights.size() != static_cast<size_t>(p))
            throw Failure(exit_bad_arguments, "--a-weights lists " + std::to_string(o.a_weights.size()) +
                                                  " weights for p = " + std::to_string(p));
        c.kind = FEDOROV_CRITERION_A;
        if (!o.a_weights.empty()) {
            chosen.weights.assign(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
            for (int i = 0; i < p; i++) chosen.weights[static_cast<size_t>(i) * (i + 1) / 2 + i] = o.a_weights[i];
            c.weights = chosen.weights.data();
        }
        report.a_weights = o.a_weights;
        if (report.a_weights.empty()) report.a_weights.assign(p, 1.0);
    }
    if (chosen.is_d()) return;
    report.criterion_name = fedorov_criterion_name(c.kind);
    for (int k : chosen.interest) report.interest.push_back(names[k - 1]);
    report.scenarios = o.scenarios;
    report.scenario_weights = chosen.scenario_weights;
    report.prior_draws = o.prior;
    report.prior_seed = o.seed;
}

}  // namespace fedorov_cli
