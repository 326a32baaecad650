// The choices of sampling times of one group: every set (or multiset) of
// grid positions that the group's constraints allow, counted before they are
// listed.
#ifndef FEDOROV_MODEL_ENUMERATION_H
#define FEDOROV_MODEL_ENUMERATION_H

#include <cstdint>
#include <string>
#include <vector>

namespace pharmacometrics {

struct GroupRule {
    std::vector<double> grid;  // strictly increasing
    int min_samples = 1;
    int max_samples = 1;
    bool replicates = false;
    double min_spacing = 0.0;
    std::vector<int> required;  // grid positions, increasing, distinct
};

constexpr std::uint64_t count_saturated = UINT64_MAX;

// a + b and a * b, saturating at count_saturated.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b);

// The number of choices, by dynamic programming over the grid positions
// (prefix sums of the choices that end at each position), without listing
// them; saturates at count_saturated.
std::uint64_t count_choices(const GroupRule &rule);

// Appends every choice, by number of times, then lexicographically by grid
// position (positions non-decreasing, increasing without replicates), to
// positions, and each choice's size to sizes.
void list_choices(const GroupRule &rule, std::vector<std::uint32_t> &positions, std::vector<int> &sizes);

}  // namespace pharmacometrics

#endif
