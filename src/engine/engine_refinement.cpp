#include "engine/engine_refinement.h"

#include <cstdio>

#include "base/messages.h"
#include "criteria/registry.h"
#include "criterion/design_criterion.h"
#include "criterion/criterion.h"
#include "engine/greedy_start.h"
#include "refine/refinement.h"
#include "report/results_file.h"

namespace fedorov {

namespace {

constexpr int default_steps = 1000;
// A weight this far below the largest carries no information a study can
// use (1e-9 of 10^4 subjects is none).
constexpr double negligible_weight = 1e-9;

}  // namespace

void refine_engine_run(const PROTOC *cands, const fedorov_options &options, const CriterionChoice &choice,
                       EngineRun &run) {
    const bool refinable =
        run.status >= 0 || run.status == FEDOROV_TOO_MANY || run.status == FEDOROV_NO_CONVERGENCE;
    const POPROT *pop = run.design.get();
    if (!refinable || pop == nullptr || pop->np < 1) return;

    SupportDesign design;
    for (int i = 0; i < pop->np; i++) {
        design.points.push_back(pop->num[i]);
        design.weights.push_back(pop->freq[i]);
    }
    refine::RefineSettings settings;
    settings.tolerance = options.tolerance > 0.0 ? options.tolerance : FEDOROV_REFINE_TOLERANCE;
    settings.max_steps = options.max_refine_steps > 0 ? options.max_refine_steps : default_steps;
    settings.time_limit = options.time_limit;
    settings.threads = options.threads;
    // D's outputs stay those of its refinement as it always was.
    if (choice.kind != FEDOROV_CRITERION_D) settings.negligible_weight = negligible_weight;
    const std::unique_ptr<DesignCriterion> criterion = make_chosen(choice);
    const refine::RefineOutcome outcome = refine::refine_design(*criterion, design, settings);
    const bool is_d = choice.kind == FEDOROV_CRITERION_D;
    if (outcome.status != FEDOROV_OK && outcome.status != FEDOROV_LIMIT_REACHED) {
        // The exchange's design is D's, so for another criterion the run
        // has no design of its own to return.
        if (!is_d) {
            emit_messagef(
                "Refinement for the %s-criterion could not start: the exchange's design is singular "
                "for it (the parameters it needs are not estimable)\n",
                choice.name);
            run.status = FEDOROV_NO_ADDITION;
        }
        return;
    }

    if (outcome.status == FEDOROV_LIMIT_REACHED) {
        if (is_d)
            emit_messagef(
                "Refinement stopped after %d steps before its tolerance: max d / p = %.12g, D-efficiency "
                "bound p / max d = %.12g\n",
                outcome.steps, outcome.max_variance / outcome.bound, outcome.bound / outcome.max_variance);
        else
            emit_messagef(
                "Refinement stopped after %d steps before its tolerance: max d / bound = %.12g, %s-efficiency "
                "bound = %.12g\n",
                outcome.steps, outcome.max_variance / outcome.bound, choice.name,
                outcome.bound / outcome.max_variance);
    }
    std::vector<int> numbers;
    for (int c : design.points) numbers.push_back(c + 1);
    run.design.reset(design_of(cands, numbers, design.weights));
    evaluate_design(run.design.get());
    if (options.results_file != nullptr) {
        char title[64];
        std::snprintf(title, sizeof title, "REFINEMENT  %d    \n", outcome.steps);
        if (write_results_record(options.results_file, run.design.get(), title) != FEDOROV_OK) {
            // Named by the writer; as for the exchange's records, the run is
            // then not a success.
            run.status = FEDOROV_FILE_ERROR;
            return;
        }
    }
    run.refinement.ran = true;
    run.refinement.status = outcome.status;
    run.refinement.steps = outcome.steps;
    run.refinement.reductions = outcome.reductions;
    run.refinement.polished = outcome.polished;
    run.refinement.max_variance = outcome.max_variance;
    run.refinement.bound = outcome.bound;
    run.refinement.value = criterion_value(*criterion, design_information(*criterion, design));
}

}  // namespace fedorov
