// Full polynomial response surfaces on a regular grid of [-1, 1]^k: the
// regressors of one grid point, shared by fedorov-surfgen and the benchmarks.
#ifndef FEDOROV_TOOLS_RESPONSE_SURFACE_H
#define FEDOROV_TOOLS_RESPONSE_SURFACE_H

#include <vector>

namespace pkgen {

class ResponseSurface {
public:
    // Every monomial x1^a1 ... xk^ak with a1 + ... + ak <= degree, by total
    // degree, then by decreasing a1, a2, ...; the grid has `points` evenly
    // spaced values per factor, both ends included.
    ResponseSurface(int factors, int degree, int points);

    int parameters() const { return static_cast<int>(exponents_.size()); }
    long long grid_size() const { return grid_size_; }
    int factors() const { return factors_; }
    // Value i of the one-factor grid, 0 <= i < points.
    double grid_value(int i) const;
    // The coordinates of grid point `index` (the first factor varies slowest)
    // and its regressors, parameters() of them.
    void point(long long index, std::vector<double> &coordinates, std::vector<double> &regressors) const;

private:
    int factors_, degree_, points_;
    long long grid_size_;
    std::vector<std::vector<int>> exponents_;
};

}  // namespace pkgen

#endif
