// Owners of the records that the library hands out.
#ifndef FEDOROV_CLI_LIBRARY_HANDLES_H
#define FEDOROV_CLI_LIBRARY_HANDLES_H

#include <vector>

#include "fedorov.h"
#include "records/owners.h"

namespace fedorov_cli {

using CandidateArray = fedorov::OwnedCandidates;
using Design = fedorov::OwnedDesign;

// initprot on 1-based candidate numbers and their frequencies.
inline Design make_design(const CandidateArray &cands, const std::vector<int> &numbers,
                          const std::vector<double> &frequencies) {
    std::vector<int> protinit;
    protinit.reserve(numbers.size() + 1);
    protinit.push_back(static_cast<int>(numbers.size()));
    protinit.insert(protinit.end(), numbers.begin(), numbers.end());
    return Design(initprot(cands.get(), protinit.data(), frequencies.data()));
}

}  // namespace fedorov_cli

#endif

