// One optimisation through the library's entry point, as R runs it.
#ifndef FEDOROV_CLI_OPTIMISATION_H
#define FEDOROV_CLI_OPTIMISATION_H

#include <string>
#include <vector>

#include "initial_design.h"

namespace fedorov_cli {

struct FinalProtocol {
    int candidate;             // 1-based
    double frequency;          // share of the samples
    double share;              // share of the subjects
    double subjects;           // frequency * N / ntps
    std::vector<double> times;
};

struct Optimisation {
    int status = 0;                      // FedorovInit_R's errcode
    std::vector<FinalProtocol> protocols; // empty unless status >= 0
    std::vector<double> fisher;          // packed, empty unless status >= 0
};

struct Problem {
    std::string candidates;
    std::string results;
    int ncand;
    int p;
    int samples;
    int largest_ntps;  // sizes the sampling-times output
};

Optimisation run_optimisation(const Problem &problem, const InitialDesign &start);

// What a negative status means, in a few words.
const char *status_meaning(int status);

}  // namespace fedorov_cli

#endif
