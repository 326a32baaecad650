// Counts the whole candidates of a candidate file and checks their numbers,
// so that a malformed file is reported with its position before the library
// reads it.
#ifndef FEDOROV_CLI_CANDIDATE_SCAN_H
#define FEDOROV_CLI_CANDIDATE_SCAN_H

#include <string>

namespace fedorov_cli {

struct CandidateScan {
    int candidates = 0;  // whole candidates read
    int largest_ntps = 0;
};

// Reads candidates (label, ntps >= 1, ntps times, p * p matrix entries) up to
// the end of the file, or up to limit candidates when limit > 0. Throws
// Failure(exit_bad_file) naming the candidate and its line when a number is
// malformed, ntps is below 1, or the file ends inside a candidate.
CandidateScan scan_candidates(const std::string &path, int p, int limit);

}  // namespace fedorov_cli

#endif
