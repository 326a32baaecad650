// The criteria that the refinement and the certificate can optimise, each a
// folder of src/criteria/ registered by name in registry.cpp.
#ifndef FEDOROV_CRITERIA_REGISTRY_H
#define FEDOROV_CRITERIA_REGISTRY_H

#include <memory>
#include <vector>

#include "criterion/design_criterion.h"
#include "fedorov.h"

namespace fedorov {

// What a criterion is built on: the candidates (kept by pointer, which must
// outlive the criterion) and p, and what the criterion of that name reads
// besides (checked before: the engine's criterion_choice.h).
struct CriterionInput {
    const PROTOC *cands = nullptr;
    int ncand = 0;
    int p = 0;
    // ED: the candidates under each scenario (ncand records of p each, in
    // the order of cands) and the scenarios' weights.
    std::vector<const PROTOC *> scenarios;
    std::vector<double> scenario_weights;
    // Ds: the 0-based parameters of interest.
    std::vector<int> interest;
    // A: the packed weight matrix W; empty: the identity.
    std::vector<double> weights;
};

// The criterion registered under name ("D", the engine's; "ED", "Ds", "A"),
// or null for a name that is none.
std::unique_ptr<DesignCriterion> make_criterion(const char *name, const CriterionInput &input);

}  // namespace fedorov

#endif
