// One optimisation from the candidate set in memory, through fedorov_optimise.
#ifndef FEDOROV_CLI_OPTIMISATION_H
#define FEDOROV_CLI_OPTIMISATION_H

#include <string>
#include <vector>

#include "fedorov.h"
#include "initial_design.h"

namespace fedorov_cli {

struct FinalProtocol {
    int candidate;     // 1-based
    double frequency;  // share of the samples
    double share;      // share of the subjects
    double subjects;   // frequency * N / ntps
    std::vector<double> times;
};

struct HistoryRecord {
    int iteration;  // -1: the start (the results file's INITIALISATION)
    int nprot;
    double det;
};

struct Refinement {
    bool ran = false;
    int exchange_status = 0;  // the exchange's own outcome, which the refinement may have gone past
    int steps = 0;
    int reductions = 0;
    bool polished = false;
    double max_variance = 0.0;
    double value = 0.0;  // the criterion's phi and bound for the design
    double bound = 0.0;
};

struct Optimisation {
    int status = 0;  // FEDOROV_OK or the run's negative status
    int iterations = 0;
    double det = 0.0;                      // the last record's determinant
    std::vector<FinalProtocol> protocols;  // empty when the run failed
    std::vector<double> fisher;            // packed, empty when the run failed
    std::vector<HistoryRecord> history;
    Refinement refinement;
    std::vector<std::string> messages;  // the library's, in order, unless shown as they came
};

struct Problem {
    std::string candidates;  // as given ("-": standard input)
    std::string results;
    int ncand;
    int p;
    int samples;
};

struct RunSettings {
    int max_steps = 0;        // refinement: 0, the library's 1000
    double time_limit = 0.0;  // refinement: seconds, 0 none
    int threads = 0;
    bool refine = false;
    double tolerance = 0.0;
    bool progress = false;                         // a progress line on stderr
    const fedorov_criterion *criterion = nullptr;  // NULL: D
};

// Runs fedorov_optimise from start. A Ctrl-C stops the run at its next
// record (status FEDOROV_INTERRUPTED; interruption.h). The library's
// messages end the progress line before they are written. Throws Failure
// when the run could not start, with the exit status of the library's.
Optimisation run_optimisation(const fedorov_candidates *cands, const Problem &problem, const InitialDesign &start,
                              const RunSettings &settings);

}  // namespace fedorov_cli

#endif
