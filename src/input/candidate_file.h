// The candidate protocols file reader behind readfich_R.
#ifndef FEDOROV_INPUT_CANDIDATE_FILE_H
#define FEDOROV_INPUT_CANDIDATE_FILE_H

#include <cstddef>

#include "fedorov.h"

namespace fedorov {

// readfich_R with the size of the read buffer as a parameter, so that tests
// can put chunk boundaries inside tokens.
PROTOC *read_candidate_file(const char *candfile, const char *resfile, int ncand, int p, int N,
                            std::size_t chunk_size);

// Receives each candidate's numbers, unscaled, in file order.
class CandidateConsumer {
public:
    virtual ~CandidateConsumer() = default;
    // ntps times, then the p(p+1)/2 lower-triangle entries in packed order.
    virtual void add(int ntps, const double *times, const double *lower_triangle) = 0;
};

// Reads a candidate file with readfich_R's grammar and messages, creating no
// results file: ncand >= 1 candidates (what follows is ignored), or with
// ncand = 0 every whole candidate up to the end of the file (at least one).
// Returns the number of candidates given to consumer, or -1 after one
// message.
int read_candidates(const char *candfile, int ncand, int p, CandidateConsumer &consumer, std::size_t chunk_size);

}  // namespace fedorov

#endif
