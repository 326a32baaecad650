// The criteria that the refinement and the certificate can optimise, each a
// folder of src/criteria/ registered by name in registry.cpp.
#ifndef FEDOROV_CRITERIA_REGISTRY_H
#define FEDOROV_CRITERIA_REGISTRY_H

#include <memory>

#include "criterion/design_criterion.h"
#include "fedorov.h"

namespace fedorov {

// What a criterion is built on: the candidates (kept by pointer, which must
// outlive the criterion) and p.
struct CriterionInput {
    const PROTOC *cands = nullptr;
    int ncand = 0;
    int p = 0;
};

// The criterion registered under name ("D", the engine's; "A"), or null for
// a name that is none.
std::unique_ptr<DesignCriterion> make_criterion(const char *name, const CriterionInput &input);

}  // namespace fedorov

#endif
