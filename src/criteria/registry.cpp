#include "criteria/registry.h"

#include <cstring>

#include "criteria/a_optimality/a_optimality.h"
#include "criteria/d_optimality/d_optimality.h"
#include "criteria/ds_optimality/ds_optimality.h"
#include "criteria/ed_optimality/ed_optimality.h"

namespace fedorov {
namespace {

struct Registered {
    const char *name;
    std::unique_ptr<DesignCriterion> (*make)(const CriterionInput &input);
};

// One line per criterion.
const Registered registered[] = {
    {"D", make_d_optimality},
    {"A", make_a_optimality},
    {"ED", make_ed_optimality},
    {"Ds", make_ds_optimality},
};

}  // namespace

std::unique_ptr<DesignCriterion> make_criterion(const char *name, const CriterionInput &input) {
    for (const Registered &criterion : registered)
        if (std::strcmp(criterion.name, name) == 0) return criterion.make(input);
    return nullptr;
}

}  // namespace fedorov
