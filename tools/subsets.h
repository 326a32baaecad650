// Sets of sampling times drawn from a grid.
#ifndef FEDOROV_TOOLS_SUBSETS_H
#define FEDOROV_TOOLS_SUBSETS_H

#include <cstdint>
#include <functional>
#include <vector>

namespace pkgen {

// Calls visit with every set of min_size to max_size points of grid, by size,
// then in lexicographic order of grid positions, with the points in grid
// order. Stops early when visit returns false.
void for_each_subset(const std::vector<double> &grid, int min_size, int max_size,
                     const std::function<bool(const std::vector<double> &)> &visit);

// The number of sets that for_each_subset visits (saturates at INT64_MAX).
std::int64_t subset_count(int grid_size, int min_size, int max_size);

}  // namespace pkgen

#endif
