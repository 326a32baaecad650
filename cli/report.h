// The result of a run, as a readable table or as one JSON object.
#ifndef FEDOROV_CLI_REPORT_H
#define FEDOROV_CLI_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "certificate.h"
#include "design_summary.h"
#include "evaluation.h"
#include "initial_design.h"
#include "optimisation.h"

namespace fedorov_cli {

// The study's size, one for every summary: N samples, a budget, or n
// subjects; and the approximate design at that size.
struct StudySize {
    enum Kind { by_samples, by_budget, by_subjects } kind = by_samples;
    double scale_budget = 0.0;  // the budget the candidates are scaled by (N for samples)
    bool costed = false;        // scaled by a cost per subject
    std::string cost_words;     // "500 per subject + 100 per sample", "a cost per candidate (costs.txt)"
    double factor = 1.0;        // the study's subjects over those the scale implies
    double subjects = 0.0;      // the approximate design's subjects at the study's size
    double samples = 0.0;       // its samples
    double cost = 0.0;          // its cost (costed only)
    int exact_subjects = 0;     // the exact design's subjects (0: those implied, rounded)
};

struct RunReport {
    Problem problem;
    StudySize size;
    std::vector<double> protocol_costs;    // what one subject of each final protocol costs (costed)
    std::vector<std::string> param_names;  // p names
    std::vector<double> param_values;      // p values, or empty
    std::string time_unit;                 // empty: none given
    InitialDesign start;
    Optimisation run;
    Certificate certificate;  // meaningful when run.status >= 0
    Precision precision;      // of the final design
    ExactDesign exact;
    // Per final protocol, its samples in words (a study's arm, responses and
    // times); empty: its sampling times.
    std::vector<std::string> protocol_labels;
    // A criterion other than D (criterion_name empty: D): what it reads and
    // its certificate.
    std::string criterion_name;
    std::vector<std::string> interest;     // ds: the parameters of interest
    std::vector<std::string> scenarios;    // ed: the scenario files
    std::vector<double> scenario_weights;  // ed: their weights
    std::vector<double> a_weights;         // a: the diagonal of W
    int prior_draws = 0;                   // ed from a study: scenarios drawn
    unsigned long long prior_seed = 0;     // and their seed
    CriterionCertificate criterion;
    Evaluation evaluation;                        // --evaluate
    std::vector<std::string> header;              // the route's own header lines
    bool json_variance = false;                   // --json-variance: every candidate's d in the JSON
    double tolerance = FEDOROV_REFINE_TOLERANCE;  // the refinement's
};

// The problem and the starting design, printed before the run.
void print_text_header(std::FILE *out, const RunReport &report);
// The status, the final design, its certificate, the exact design and the
// predicted precision.
void print_text_result(std::FILE *out, const RunReport &report);
// The same as one JSON object (without a final newline).
std::string json_report(const RunReport &report);

// The criterion other than D in words ("Ds for ka, CL (2 of 8 parameters;
// ...)"), and what its value is.
std::string describe_criterion(const RunReport &report);
const char *criterion_value_meaning(const std::string &name);

// The starting design in words, as both reports give it.
std::string describe_start(const InitialDesign &start);

// JSON's strings are UTF-8, the library's texts and file names any bytes
// (ISO 8859-1 for the library): well-formed UTF-8 sequences are kept and
// every other byte is read as an ISO 8859-1 character.
std::string utf8_text(const std::string &bytes);

// "1 protocol", "2 protocols".
std::string counted(long long count, const char *singular, const char *plural);

}  // namespace fedorov_cli

#endif
