// One optimisation from a candidate set: the steps of fedorov_optimise, kept
// apart from the C record so that a post-processing step (the refinement)
// can work on the final population protocol before it is handed out.
#ifndef FEDOROV_ENGINE_OPTIMISE_H
#define FEDOROV_ENGINE_OPTIMISE_H

#include <vector>

#include "engine/candidate_set.h"
#include "engine/criterion_choice.h"
#include "fedorov.h"
#include "records/owners.h"

namespace fedorov {

// What a run leaves behind, success or failure: the design as the exchange
// loop left it (its fisher, det and finv from the loop's last evaluation),
// the records seen, and the start.
struct EngineRun {
    int status = FEDOROV_OK;  // the loop's result: iterations made, or negative
    OwnedDesign design{nullptr};
    std::vector<int> history_nprot;
    std::vector<double> history_det;
    std::vector<int> start;  // 1-based
    std::vector<double> start_freq;
    // The refinement's outcome (options.refine); design is then the refined
    // design.
    struct Refinement {
        bool ran = false;
        int status = FEDOROV_OK;  // FEDOROV_OK or FEDOROV_LIMIT_REACHED
        int steps = 0;
        int reductions = 0;
        bool polished = false;
        double max_variance = 0.0;
        double value = 0.0;  // the criterion's phi and bound for the design
        double bound = 0.0;
    } refinement;
    int criterion = FEDOROV_CRITERION_D;
};

// A message before a run whose p makes it take minutes (p from 1000 on).
void warn_of_a_long_run(int p);

// Checks the options against the set (one message and false on the first
// fault), and takes their criterion into choice.
bool options_valid(const CandidateSet &cands, const fedorov_options &options, CriterionChoice &choice);

// Runs the exchange loop from the options' start (or the greedy one) with
// the observer of the options (results file, callback, history). Returns
// FEDOROV_OK with run filled in (run.status may be negative), or
// FEDOROV_FILE_ERROR / FEDOROV_NO_ADDITION (no greedy start) after a message,
// with nothing run.
int run_engine(const CandidateSet &cands, const fedorov_options &options, const CriterionChoice &choice,
               EngineRun &run);

}  // namespace fedorov

#endif
