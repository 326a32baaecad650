// The result of a run, as a readable table or as one JSON object.
#ifndef FEDOROV_CLI_REPORT_H
#define FEDOROV_CLI_REPORT_H

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "certificate.h"
#include "design_summary.h"
#include "initial_design.h"
#include "optimisation.h"

namespace fedorov_cli {

struct RunReport {
    Problem problem;
    std::vector<std::string> param_names;  // p names
    std::vector<double> param_values;      // p values, or empty
    std::string time_unit;                 // empty: none given
    InitialDesign start;
    Optimisation run;
    Certificate certificate;  // meaningful when run.status >= 0
    Precision precision;      // of the final design
    ExactDesign exact;
};

// The problem and the starting design, printed before the run.
void print_text_header(std::FILE *out, const RunReport &report);
// The status, the final design, its certificate, the exact design and the
// predicted precision.
void print_text_result(std::FILE *out, const RunReport &report);
nlohmann::ordered_json json_report(const RunReport &report);

// The starting design in words, as both reports give it.
std::string describe_start(const InitialDesign &start);

// "1 protocol", "2 protocols".
std::string counted(long long count, const char *singular, const char *plural);

}  // namespace fedorov_cli

#endif
