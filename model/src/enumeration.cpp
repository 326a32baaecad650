#include "enumeration.h"

namespace pharmacometrics {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > count_saturated - b ? count_saturated : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > count_saturated / b ? count_saturated : a * b;
}

namespace {

// Whether position next may follow position last (last < next) in a
// choice: far enough apart, and no required position skipped between them.
struct Constraints {
    const GroupRule &rule;
    std::vector<int> required_before;  // per position: the largest required position < it, or -1
    std::vector<int> required_after;   // per position: the smallest required position > it, or size

    explicit Constraints(const GroupRule &r) : rule(r) {
        const int g = static_cast<int>(r.grid.size());
        required_before.assign(g, -1);
        required_after.assign(g, g);
        std::vector<char> is_required(g, 0);
        for (int q : r.required) is_required[q] = 1;
        int last = -1;
        for (int i = 0; i < g; i++) {
            required_before[i] = last;
            if (is_required[i]) last = i;
        }
        last = g;
        for (int i = g - 1; i >= 0; i--) {
            required_after[i] = last;
            if (is_required[i]) last = i;
        }
    }
    bool spaced(int last, int next) const { return rule.grid[next] - rule.grid[last] >= rule.min_spacing; }
};

}  // namespace

std::uint64_t count_choices(const GroupRule &rule) {
    const int g = static_cast<int>(rule.grid.size());
    const Constraints c(rule);
    std::uint64_t total = 0;
    // ending[m][i]: choices of m + 1 times (counting repeats) whose last time
    // is position i and which hold every required position up to i.
    std::vector<std::uint64_t> ending(g), next(g), prefix(g + 1);
    for (int k = rule.min_samples; k <= rule.max_samples; k++) {
        for (int i = 0; i < g; i++) ending[i] = c.required_before[i] < 0 ? 1 : 0;
        for (int m = 1; m < k; m++) {
            prefix[0] = 0;
            for (int i = 0; i < g; i++) prefix[i + 1] = saturating_add(prefix[i], ending[i]);
            int spaced_end = 0;  // positions [0, spaced_end) are far enough before i
            for (int i = 0; i < g; i++) {
                while (spaced_end < i && c.spaced(spaced_end, i)) spaced_end++;
                // Previous distinct position j: required_before[i] <= j < i
                // (no required position skipped) and spaced.
                const int low = c.required_before[i] < 0 ? 0 : c.required_before[i];
                std::uint64_t ways = spaced_end > low ? prefix[spaced_end] - prefix[low] : 0;
                if (prefix[spaced_end] == count_saturated) ways = count_saturated;
                if (rule.replicates) ways = saturating_add(ways, ending[i]);  // the same time again
                next[i] = ways;
            }
            ending.swap(next);
        }
        for (int i = 0; i < g; i++)
            if (c.required_after[i] >= g) total = saturating_add(total, ending[i]);
    }
    return total;
}

namespace {

// Extends index[0 .. depth-1] in every allowed way, in lexicographic order.
void extend(const GroupRule &rule, const Constraints &c, std::vector<int> &index, int depth,
            std::vector<std::uint32_t> &positions, std::vector<int> &sizes) {
    const int g = static_cast<int>(rule.grid.size());
    const int k = static_cast<int>(index.size());
    if (depth == k) {
        if (c.required_after[index[k - 1]] >= g) {
            positions.insert(positions.end(), index.begin(), index.end());
            sizes.push_back(k);
        }
        return;
    }
    const int start = depth == 0 ? 0 : rule.replicates ? index[depth - 1] : index[depth - 1] + 1;
    for (int i = start; i < g; i++) {
        if (depth == 0) {
            if (c.required_before[i] >= 0) break;  // it, and every later start, skips a required time
        } else {
            const int last = index[depth - 1];
            if (i != last) {
                if (c.required_before[i] > last) break;
                if (!c.spaced(last, i)) continue;
            }
        }
        index[depth] = i;
        extend(rule, c, index, depth + 1, positions, sizes);
    }
}

}  // namespace

void list_choices(const GroupRule &rule, std::vector<std::uint32_t> &positions, std::vector<int> &sizes) {
    const Constraints c(rule);
    std::vector<int> index;
    for (int k = rule.min_samples; k <= rule.max_samples; k++) {
        index.assign(k, 0);
        extend(rule, c, index, 0, positions, sizes);
    }
}

}  // namespace pharmacometrics
