// The result of a run, as a readable table or as one JSON object.
#ifndef FEDOROV_CLI_REPORT_H
#define FEDOROV_CLI_REPORT_H

#include <cstdio>
#include <nlohmann/json.hpp>

#include "certificate.h"
#include "initial_design.h"
#include "optimisation.h"

namespace fedorov_cli {

struct RunReport {
    Problem problem;
    InitialDesign start;
    Optimisation run;
    Certificate certificate;  // meaningful when run.status >= 0
};

// The problem and the starting design, printed before the run.
void print_text_header(std::FILE *out, const RunReport &report);
// The status, the final design and its certificate.
void print_text_result(std::FILE *out, const RunReport &report);
nlohmann::ordered_json json_report(const RunReport &report);

// The starting design in words, as both reports give it.
std::string describe_start(const InitialDesign &start);

}  // namespace fedorov_cli

#endif
