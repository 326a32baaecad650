// Hands the final design back through the caller's arrays: FedorovInit_R's, and the
// engine's record of it.
#ifndef FEDOROV_ENGINE_DESIGN_OUTPUT_H
#define FEDOROV_ENGINE_DESIGN_OUTPUT_H

#include "fedorov.h"

namespace fedorov {

struct DesignOutputs {
    int *nprot;
    int *numprot;
    double *propsubj;
    int *ntpsprot;
    double *tpsprot;
    double *fisherpop;
    double *freqprot;
    double *subjects = nullptr;  // unless null: the subjects w of each protocol
};

// Writes the slots of pop in order: 1-based candidate numbers, numbers of
// sampling times, shares of the subjects (N samples, freq of them to a
// protocol of ntps samples per subject make w = freq N / ntps subjects, of
// the sum of w), frequencies, the sampling times one
// protocol after the other, and the packed Fisher matrix.
void write_design(const POPROT *pop, int N, const DesignOutputs &out);

// The same for candidates scaled by a budget: freq of it to a candidate c
// whose subject costs costs[c] (0-based) makes w = freq budget / costs[c]
// subjects.
void write_costed_design(const POPROT *pop, double budget, const double *costs, const DesignOutputs &out);

}  // namespace fedorov

#endif
