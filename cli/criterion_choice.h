// The criterion of a run from the command line's options: the library's
// fedorov_criterion and what it points at, and its words in the report.
#ifndef FEDOROV_CLI_CRITERION_CHOICE_H
#define FEDOROV_CLI_CRITERION_CHOICE_H

#include <string>
#include <vector>

#include "fedorov.h"
#include "options.h"
#include "report.h"

namespace fedorov_cli {

struct ChosenCriterion {
    fedorov_criterion criterion{};  // points into the members below
    std::vector<int> interest;      // 1-based
    std::vector<double> weights;    // A's W, packed
    std::vector<const fedorov_candidates *> scenarios;
    std::vector<double> scenario_weights;
    bool is_d() const { return criterion.kind == FEDOROV_CRITERION_D; }
    // The library's pointer: NULL for D.
    const fedorov_criterion *for_library() const { return is_d() ? nullptr : &criterion; }
};

// The options' criterion for p parameters of these names, with the ED
// scenarios' sets (the caller keeps them); fills the report's criterion
// fields. Throws Failure(exit_bad_arguments) for --interest or --a-weights
// that do not fit the parameters.
void choose_criterion(const Options &o, const std::vector<std::string> &names, int p,
                      const std::vector<const fedorov_candidates *> &scenarios, ChosenCriterion &chosen,
                      RunReport &report);

}  // namespace fedorov_cli

#endif
