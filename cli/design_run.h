// The run that both routes share (a candidate file, a study file): the
// study's costs and size, the optimisation, its certificate, the whole
// subjects, the evaluation of a given design, the pictures and the report.
#ifndef FEDOROV_CLI_DESIGN_RUN_H
#define FEDOROV_CLI_DESIGN_RUN_H

#include <functional>
#include <string>
#include <vector>

#include "criterion_choice.h"
#include "fedorov.h"
#include "options.h"
#include "plot/schedule_plot.h"
#include "report.h"

namespace fedorov_cli {

// What a route hands over: the candidates scaled by N samples, their words,
// the study's own choices (a study file's [design]) and its header lines.
struct DesignSource {
    const fedorov_candidates *cands = nullptr;          // scaled by N / ntps
    std::vector<const fedorov_candidates *> scenarios;  // ED's sets, scaled alike
    // Candidate (1-based) in words ("[arm] C: 0.5 2"); empty: its times.
    std::function<std::string(int)> label;
    std::vector<std::string> header;  // printed first, one a line
    std::string closing;              // printed after the text report
    // The study's choices, which the command line's options override.
    int subjects = 0;     // the study's subjects; 0: those N or the budget implies
    double budget = 0.0;  // 0: none
    bool costed = false;  // a cost per subject and per sample
    double cost_subject = 0.0, cost_sample = 0.0;
    bool refine = true;
    double tolerance = 0.0;
    int max_steps = 0;
    double time_limit = 0.0;
    // A model's predictions and the design's samples, for the schedule's
    // picture (a study only); throws Failure.
    std::function<void(const RunReport &, ScheduleCurves &)> schedule;
};

// Runs the design of source as the options ask and prints it; returns the
// exit status. Throws Failure.
int run_design(const Options &o, DesignSource &source, RunReport &report, ChosenCriterion &chosen);

// Standard output written to the end: a full disk or a file-size limit is an
// error, not a report cut short.
void finish_output();

}  // namespace fedorov_cli

#endif
