// Candidates of rank above one: each carries 2 to 4 sampling points x of
// [-1, 1], and its Fisher matrix is the sum over them of f(x) f(x)' with f the
// first p Chebyshev polynomials (well conditioned at any p). The points come
// from a Weyl sequence, so the file is the same on every machine and run.
#ifndef FEDOROV_TOOLS_RANK_PROBLEM_H
#define FEDOROV_TOOLS_RANK_PROBLEM_H

#include <cstdio>
#include <vector>

namespace pkgen {

// Candidate c's (0-based) sampling points.
std::vector<double> rank_problem_points(long long c);

// Its p x p matrix, row-major, into fisher.
void rank_problem_matrix(const std::vector<double> &points, int p, std::vector<double> &fisher);

// Writes candidates 0 .. ncand-1 with every real to `digits` significant
// digits. Returns false when a write failed.
bool write_rank_problem(std::FILE *out, long long ncand, int p, int digits);

}  // namespace pkgen

#endif
