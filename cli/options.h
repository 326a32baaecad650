// The fedorov program's command line.
#ifndef FEDOROV_CLI_OPTIONS_H
#define FEDOROV_CLI_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace fedorov_cli {

struct Options {
    std::string candidates;    // the candidate file
    int params = 0;            // p
    int samples = 0;           // N
    int ncand = 0;             // 0: every whole candidate of the file
    std::vector<int> init;     // 1-based candidate numbers; empty: greedy start
    std::vector<double> freq;  // their frequencies; empty: equal
    std::string results;       // empty: default_results_path(candidates)
    bool json = false;
    int subjects = 0;                      // the study's subjects; 0: those N (or the budget) implies
    double budget = 0.0;                   // with costs: what the study may spend; 0: none given
    double cost_subject = 0.0;             // what each subject costs
    double cost_sample = 0.0;              // and each sample
    std::string costs_file;                // or one cost per candidate, from this file
    bool costed = false;                   // a cost was given (--cost-subject, --cost-sample, --costs)
    std::vector<double> param_values;      // empty: no relative standard errors
    std::vector<std::string> param_names;  // empty: theta1 .. thetap
    std::string time_unit;                 // printed with the sampling times
    std::string plot;                      // .svg, .png or .pdf; empty: no picture
    int threads = 0;                       // 0: the machine's cores
    bool refine = true;                    // the library's refinement after the exchange (--no-refine)
    bool refine_given = false;             // --refine or --no-refine was given (a study file's choice stands else)
    double tolerance = 0.0;                // refinement: max d <= p (1 + tolerance); 0: FEDOROV_REFINE_TOLERANCE
    int max_steps = 0;                     // refinement: its exchange steps; 0: the library's 1000
    double time_limit = 0.0;               // refinement: seconds; 0: none
    std::string evaluate;                  // a design to evaluate (subjects and samples, one protocol a line)
    std::vector<std::string> target_items;       // --target-rse: NAME=PERCENT or PERCENT, as given
    std::string schedule_plot;                   // the schedule's picture (a study)
    std::string weights_plot;                    // the weights' picture
    double plot_width = 800, plot_height = 500;  // every picture's size
    bool json_variance = false;                  // the JSON object lists every candidate's variance function
    std::string criterion = "d";                 // d, ed, ds or a; other than d refines
    std::vector<int> interest;                   // ds: 1-based parameters of interest
    std::vector<std::string> interest_items;     // ds: as given (resolved against a study's names later)
    std::vector<double> a_weights;               // a: p diagonal weights; empty: 1 each
    std::vector<std::string> scenarios;          // ed: the scenarios' candidate files
    std::vector<double> scenario_weights;        // ed: their weights; empty: equal
    int prior = 0;                               // ed with a study: scenarios drawn from its random effects
    unsigned long long seed = 1;                 // their seed
    std::string study;                           // a study file (TOML) instead of CANDIDATES
    std::string write_candidates;                // with study: write its candidates there, and stop
};

// Parses the command line. Returns the options, or the exit status when the
// program is to stop at once: 0 after --help or --version, exit_bad_arguments
// after a usage error (written on stderr).
struct ParsedCommandLine {
    std::optional<Options> options;
    int exit_status = 0;
};
ParsedCommandLine parse_command_line(int argc, char **argv);

// The default results file of a candidate file: its name with ".results.txt",
// in the current directory ("stdin.results.txt" for standard input).
std::string default_results_path(const std::string &candidates);

// The 1-based parameters of --interest's items (names among names, or
// numbers from 1 to p) into interest; what is wrong, or an empty string.
std::string resolve_interest(const std::vector<std::string> &items, const std::vector<std::string> &names, int p,
                             std::vector<int> &interest);

// The one-line usage, as printed after a usage error.
const char *usage_line();

}  // namespace fedorov_cli

#endif
