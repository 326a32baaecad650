#include "subsets.h"

#include <limits>

namespace pkgen {

void for_each_subset(const std::vector<double> &grid, int min_size, int max_size,
                     const std::function<bool(const std::vector<double> &)> &visit) {
    const int n = static_cast<int>(grid.size());
    std::vector<int> index;
    std::vector<double> points;
    for (int size = min_size; size <= max_size && size <= n; size++) {
        index.resize(size);
        points.resize(size);
        for (int i = 0; i < size; i++) index[i] = i;
        for (;;) {
            for (int i = 0; i < size; i++) points[i] = grid[index[i]];
            if (!visit(points)) return;
            // Next combination: raise the last position that can still move.
            int i = size - 1;
            while (i >= 0 && index[i] == n - size + i) i--;
            if (i < 0) break;
            index[i]++;
            for (int j = i + 1; j < size; j++) index[j] = index[j - 1] + 1;
        }
    }
}

std::int64_t subset_count(int grid_size, int min_size, int max_size) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t total = 0;
    for (int size = min_size; size <= max_size && size <= grid_size; size++) {
        // C(n, k) by the multiplicative formula; each partial product is a
        // binomial coefficient, so the division is exact.
        std::int64_t c = 1;
        for (int i = 1; i <= size; i++) {
            if (c > limit / (grid_size - size + i)) return limit;
            c = c * (grid_size - size + i) / i;
        }
        if (total > limit - c) return limit;
        total += c;
    }
    return total;
}

}  // namespace pkgen
