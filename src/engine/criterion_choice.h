// The criterion a host asks for (fedorov_criterion), checked against the
// candidate set and turned into a criterion of the registry.
#ifndef FEDOROV_ENGINE_CRITERION_CHOICE_H
#define FEDOROV_ENGINE_CRITERION_CHOICE_H

#include <memory>

#include "criteria/registry.h"
#include "engine/candidate_set.h"
#include "fedorov.h"

namespace fedorov {

struct CriterionChoice {
    int kind = FEDOROV_CRITERION_D;
    const char *name = "D";  // the registry's name
    CriterionInput input;
};

// Checks criterion (NULL: D) against cands for operation: false after one
// message naming the field and what it must be; else fills choice.
bool choose_criterion(const CandidateSet &cands, const fedorov_criterion *criterion, const char *operation,
                      CriterionChoice &choice);

// The registry's criterion of a choice (whose input must outlive it).
std::unique_ptr<DesignCriterion> make_chosen(const CriterionChoice &choice);

}  // namespace fedorov

#endif
