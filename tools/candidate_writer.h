// Writes candidates in the candidate file format: label, number of sampling
// times, the times, then the full p x p Fisher matrix row after row.
#ifndef FEDOROV_TOOLS_CANDIDATE_WRITER_H
#define FEDOROV_TOOLS_CANDIDATE_WRITER_H

#include <cstdio>
#include <vector>

namespace pkgen {

// fisher: p x p row-major. Every number is written with %.17g, so that it
// reads back to the same double. Returns false when a write failed.
bool write_candidate(std::FILE *out, long label, const std::vector<double> &times, const double *fisher, int p);

}  // namespace pkgen

#endif
