// How good is a design of one's own? Its protocols (subjects and samples, one
// a line, as the program prints them) among the candidates, its precision,
// its efficiency against the optimum for the same cost, and the subjects
// that reach a target relative standard error.
#ifndef FEDOROV_CLI_EVALUATION_H
#define FEDOROV_CLI_EVALUATION_H

#include <functional>
#include <string>
#include <vector>

#include "design_summary.h"
#include "fedorov.h"

namespace fedorov_cli {

struct EvaluatedProtocol {
    int candidate = 0;  // 1-based
    double subjects = 0.0;
    std::string label;  // its samples in words
};

// A target: the largest relative standard error wanted on one parameter.
struct Target {
    int parameter;   // 0-based
    double percent;  // RSE %
};

struct Evaluation {
    bool given = false;
    std::string file;
    std::vector<EvaluatedProtocol> protocols;
    double subjects = 0.0;       // its subjects
    long long samples = 0;       // its samples
    double cost = 0.0;           // what it costs (its samples without a cost)
    std::vector<double> fisher;  // the information of its subjects, packed
    double det = 0.0;
    // Its efficiency for the criterion against the optimum for the same
    // cost: D, (det M / det M*)^(1/p) for the information per unit cost.
    double efficiency = 0.0;
    std::string criterion = "D";
    Precision precision;            // its own
    Precision optimum_precision;    // the optimum's for the same cost
    double optimum_subjects = 0.0;  // the optimum's subjects for that cost
    std::vector<Target> targets;
    // The subjects that reach every target, keeping the shares of subjects:
    // RSE scales as 1 / sqrt(n) (the information grows as n), so
    // n = ceil(n0 max_k (RSE_k / target_k)^2). 0: no target or no precision.
    long long needed = 0, needed_optimum = 0;
};

// The protocols of a design file: per line (blank lines and lines from '#'
// ignored) its subjects, a number, then its samples as the program prints
// them, matched to the candidate whose label (label(c), 1-based, ncand of
// them) is the same once every number is read (so "0.50" is "0.5", and the
// times of one response may come in any order). Throws
// Failure(exit_bad_file) naming the file, the line and what to write.
std::vector<EvaluatedProtocol> read_design_file(const std::string &path, int ncand,
                                                const std::function<std::string(int)> &label);

// The targets of --target-rse: NAME=PERCENT (a name of names) or PERCENT for
// every parameter. Throws Failure(exit_bad_arguments).
std::vector<Target> parse_targets(const std::vector<std::string> &items, const std::vector<std::string> &names);

// The evaluation of protocols on cands against the optimum (its 1-based
// candidates and frequencies, the shares of cands' budget), for the
// criterion (NULL: D; its value per unit cost for the others), with the
// parameter values (or none) for relative standard errors.
Evaluation evaluate_design(const fedorov_candidates *cands, const fedorov_criterion *criterion,
                           const std::vector<EvaluatedProtocol> &protocols, const std::vector<int> &optimum,
                           const std::vector<double> &optimum_frequencies, const std::vector<double> &values,
                           const std::vector<Target> &targets, int threads);

// The subjects that reach every target with the shares of subjects of a
// design of n0 subjects whose relative standard errors are rse (percent):
// ceil(n0 max_k (rse_k / target_k)^2), a hair below each whole number taken
// as that number.
long long subjects_for_targets(double n0, const std::vector<double> &rse, const std::vector<Target> &targets);

}  // namespace fedorov_cli

#endif
