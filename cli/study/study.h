// fedorov --study: a study file (TOML) describes the model, its values, the
// variability, the residual error, the dose arms, the sampling and the
// design's size; the program builds the candidates with the model library
// and runs the engine on them.
#ifndef FEDOROV_CLI_STUDY_STUDY_H
#define FEDOROV_CLI_STUDY_STUDY_H

#include <memory>
#include <string>
#include <vector>

#include "fedorov_model.h"
#include "library_handles.h"
#include "options.h"
#include "plot/schedule_plot.h"
#include "report.h"

namespace fedorov_cli {

struct ModelFree {
    void operator()(fedorov_model *m) const { fedorov_model_free(m); }
};
struct ModelCandidatesFree {
    void operator()(fedorov_model_candidates *c) const { fedorov_model_candidates_free(c); }
};
using ModelHandle = std::unique_ptr<fedorov_model, ModelFree>;
using ModelCandidatesHandle = std::unique_ptr<fedorov_model_candidates, ModelCandidatesFree>;

// One [[sampling]] group, owning the arrays its fedorov_sampling_group
// points into.
struct SamplingGroup {
    std::vector<int> responses;  // 1-based
    std::vector<double> times;
    std::vector<double> required;
    int min_samples = 0, max_samples = 0;
    bool replicates = false;
    double min_spacing = 0.0;
    fedorov_sampling_group view() const;
};

struct Study {
    std::string path;
    ModelHandle model;
    std::string description;  // the model in words, for the report
    std::vector<SamplingGroup> groups;
    int fim = FEDOROV_FIM_REDUCED;
    int samples = 0;      // N: the study's size, or the scale the candidates are read at
    int subjects = 0;     // the study's subjects (0: those N or the budget implies)
    double budget = 0.0;  // with a cost: what the study may spend (0: none)
    bool costed = false;  // a cost per subject and per sample was given
    double cost_subject = 0.0, cost_sample = 0.0;
    bool refine = true;
    double tolerance = 0.0;
    int max_steps = 0;
    double time_limit = 0.0;
    std::string time_unit;
};

// Whether this program reads study files (it was built with toml++).
bool study_files_supported();

// Reads and checks a study file into a model and its sampling. Throws
// Failure(exit_bad_file) naming the file, the line and the field. With
// the size on the command line (--subjects n, command_line_subjects > 0, or
// --budget) the file's [design] may leave out the study's size.
Study read_study(const std::string &path, int command_line_subjects, bool command_line_budget);

// ED's scenarios: count engine sets of c's candidates (N samples) under
// typical values drawn from the study's random effects with seed; throws
// Failure naming the study when it has none or a draw is refused.
std::vector<CandidateSet> prior_scenarios(fedorov_model_candidates *c, const fedorov_model *m, int N, int count,
                                          unsigned long long seed, int threads, const std::string &study);

// The whole run of --study: returns the exit status; throws Failure.
int run_study(const Options &options);

// The schedule's picture of the design r on the study's candidates c of
// model m: the typical predictions and 90 % bands of the design's arms over
// the groups' span, simulated with the seed, and the protocols. Throws
// Failure naming the study.
void schedule_predictions(fedorov_model *m, const fedorov_model_candidates *c,
                          const std::vector<SamplingGroup> &groups, const RunReport &r, unsigned long long seed,
                          const std::string &study, ScheduleCurves &out);

}  // namespace fedorov_cli

#endif
