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

}  // namespace fedorov

#endif
