// Owners of what the library hands out: a candidate set, a design record.
#ifndef FEDOROV_CLI_LIBRARY_HANDLES_H
#define FEDOROV_CLI_LIBRARY_HANDLES_H

#include <memory>

#include "fedorov.h"

namespace fedorov_cli {

struct CandidatesFree {
    void operator()(fedorov_candidates *c) const { fedorov_candidates_free(c); }
};
struct DesignFree {
    void operator()(fedorov_design *d) const { fedorov_design_free(d); }
};
using CandidateSet = std::unique_ptr<fedorov_candidates, CandidatesFree>;
using DesignRecord = std::unique_ptr<fedorov_design, DesignFree>;

}  // namespace fedorov_cli

#endif
