// The choices of sampling times against a brute force over every k-tuple of
// grid positions (sorted, deduplicated, filtered by the constraints), the
// count by dynamic programming against the list, and the order of the
// candidates over arms and groups.
#include <set>

#include "enumeration.h"
#include "reference_models.h"

using namespace model_test;
using pharmacometrics::GroupRule;

namespace {

// Builds the reference list by trying all g^k tuples for each size k, which stays practical only
// for small grids: 10 positions and k = 4 already give 10000 tuples.
std::vector<std::vector<int>> brute_force(const GroupRule &r) {
    const int g = static_cast<int>(r.grid.size());
    std::vector<std::vector<int>> out;
    for (int k = r.min_samples; k <= r.max_samples; k++) {
        std::set<std::vector<int>> seen;
        std::vector<int> t(k, 0);
        for (;;) {
            std::vector<int> s = t;
            std::sort(s.begin(), s.end());
            bool ok = true;
            for (int i = 1; i < k; i++) {
                // After sorting, equal neighbours are replicates. The spacing rule is applied
                // between different positions only, so with replicates allowed a repeated time
                // passes whatever min_spacing is.
                if (s[i] == s[i - 1] && !r.replicates) ok = false;
                if (s[i] != s[i - 1] && r.grid[s[i]] - r.grid[s[i - 1]] < r.min_spacing) ok = false;
            }
            // Required entries are positions in the grid, not times: 9 in the clinical grid means
            // 48.
            for (int q : r.required) ok = ok && std::find(s.begin(), s.end(), q) != s.end();
            // The set merges the orderings of one choice, so (0, 1) and (1, 0) count once.
            if (ok) seen.insert(s);
            // Advances the tuple like an odometer, last digit fastest: with g = 3, (0, 2) becomes
            // (1, 0). When i drops below 0 every digit has wrapped and this size is finished.
            int i = k - 1;
            while (i >= 0 && ++t[i] == g) t[i--] = 0;
            if (i < 0) break;
        }
        out.insert(out.end(), seen.begin(), seen.end());  // lexicographic within a size
    }
    return out;
}

TEST(Enumeration, ChoicesAndCountsMatchABruteForce) {
    const std::vector<double> clinical = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48};
    const std::vector<double> even = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char *name;
        GroupRule rule;
        long long expected;  // when known by hand, else -1
    };
    auto rule = [](std::vector<double> grid, int lo, int hi, bool replicates, double spacing,
                   std::vector<int> required) {
        GroupRule r;
        r.grid = grid;
        r.min_samples = lo;
        r.max_samples = hi;
        r.replicates = replicates;
        r.min_spacing = spacing;
        r.required = required;
        return r;
    };
    // Where the count is -1 the brute force alone is the reference. In required_pair both ends are
    // fixed and 0, 1 or 2 of the 6 inner positions are added, giving 1 + 6 + 15. In nothing_fits
    // four times 3 apart would need a span of 9, but the grid spans 7.
    const Case cases[] = {
        {"subsets", rule(clinical, 2, 4, false, 0, {}), 375},  // C(10,2) + C(10,3) + C(10,4)
        {"multisets", rule(even, 3, 3, true, 0, {}), 120},     // C(8 + 2, 3)
        {"spacing", rule(even, 2, 3, false, 2, {}), -1},
        {"required", rule(clinical, 3, 4, false, 0, {9}), 36 + 84},  // C(9,2) + C(9,3)
        {"required_pair", rule(even, 2, 4, false, 0, {0, 7}), 1 + 6 + 15},
        {"replicates_spacing_required", rule(even, 2, 4, true, 3, {2}), -1},
        {"nothing_fits", rule(even, 4, 4, false, 3, {}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<int>> expected = brute_force(c.rule);
        if (c.expected >= 0) {
            // Checks the reference itself against the hand count before the library is compared
            // with it.
            EXPECT_EQ(static_cast<long long>(expected.size()), c.expected);
        }
        EXPECT_EQ(pharmacometrics::count_choices(c.rule), expected.size());
        std::vector<std::uint32_t> positions;
        std::vector<int> sizes;
        pharmacometrics::list_choices(c.rule, positions, sizes);
        std::vector<std::vector<int>> listed;
        // The choices come back as one flat array of positions plus a size for each choice, so a
        // running offset cuts them apart.
        size_t at = 0;
        for (int s : sizes) {
            listed.emplace_back(positions.begin() + at, positions.begin() + at + s);
            at += s;
        }
        // Comparing the vectors also fixes the order: smaller sizes first, lexicographic within a
        // size.
        EXPECT_EQ(listed, expected);
    }
}

// Choosing 40 of 2000 positions with repeats gives C(2039, 40), more than 10^84 and far beyond a
// 64-bit integer, so the count has to stop at its ceiling.
TEST(Enumeration, CountsSaturateInsteadOfOverflowing) {
    GroupRule r;
    for (int i = 0; i < 2000; i++) r.grid.push_back(i);
    r.min_samples = 1;
    r.max_samples = 40;
    r.replicates = true;
    EXPECT_EQ(pharmacometrics::count_choices(r), pharmacometrics::count_saturated);
}

// Two arms, two groups: arm after arm, the first group's choice slowest,
// samples group after group and response after response.
TEST(Enumeration, CandidateOrderOverArmsAndGroups) {
    ModelPtr m = m5();
    arm(m.get(), {{0.0, 200.0, 0.0}});
    const std::vector<double> pk = {1, 2, 3}, pd = {0.5, 8};
    const int r1 = 1, r2 = 2;
    // Zero-initialized so that fields not set below are 0 or null. The groups point into pk, pd,
    // r1 and r2, which must outlive the size and build calls.
    fedorov_sampling_group groups[2] = {};
    groups[0].nresponses = 1;
    groups[0].responses = &r1;
    groups[0].ntimes = 3;
    groups[0].times = pk.data();
    groups[0].min_samples = groups[0].max_samples = 2;  // 3 choices
    groups[1].nresponses = 1;
    groups[1].responses = &r2;
    groups[1].ntimes = 2;
    groups[1].times = pd.data();
    groups[1].min_samples = 1;
    groups[1].max_samples = 2;  // 3 choices
    fedorov_model_candidates *raw = nullptr;
    ASSERT_EQ(fedorov_model_candidates_create(&raw), FEDOROV_OK);
    CandidatesPtr c(raw);
    long long count = 0;
    double bytes = 0;
    ASSERT_EQ(fedorov_model_candidates_size(c.get(), m.get(), 2, groups, nullptr, &count, &bytes), FEDOROV_OK);
    EXPECT_EQ(count, 2 * 3 * 3);
    EXPECT_GT(bytes, 0.0);
    ASSERT_EQ(fedorov_model_candidates_build(c.get(), m.get(), 2, groups, nullptr), FEDOROV_OK)
        << fedorov_model_candidates_message(c.get());
    ASSERT_EQ(fedorov_model_candidates_count(c.get()), 18);
    // Renders candidate k, counted from 1, as text, with C for response 1 and E for any other.
    auto label = [&](int k) {
        std::string s = "arm " + std::to_string(fedorov_model_candidates_arm(c.get(), k)) + ":";
        const int n = fedorov_model_candidates_nsamples(c.get(), k);
        for (int i = 0; i < n; i++) {
            char text[32];
            std::snprintf(text, sizeof text, " %s%g",
                          fedorov_model_candidates_responses(c.get(), k)[i] == 1 ? "C" : "E",
                          fedorov_model_candidates_times(c.get(), k)[i]);
            s += text;
        }
        return s;
    };
    // With zero-based choices, k = 9 (arm - 1) + 3 first + second + 1. The last candidate is 9 + 3
    // * 2 + 2 + 1 = 18, and number 4 is where the first group moves on to its second choice.
    EXPECT_EQ(label(1), "arm 1: C1 C2 E0.5");
    EXPECT_EQ(label(2), "arm 1: C1 C2 E8");
    EXPECT_EQ(label(3), "arm 1: C1 C2 E0.5 E8");
    EXPECT_EQ(label(4), "arm 1: C1 C3 E0.5");
    EXPECT_EQ(label(9), "arm 1: C2 C3 E0.5 E8");
    EXPECT_EQ(label(10), "arm 2: C1 C2 E0.5");
    EXPECT_EQ(label(18), "arm 2: C2 C3 E0.5 E8");
    EXPECT_EQ(fedorov_model_candidates_largest_nsamples(c.get()), 4);
    // Valid numbers are 1 to 18; one past either end yields 0 or a null pointer.
    EXPECT_EQ(fedorov_model_candidates_arm(c.get(), 19), 0);
    EXPECT_EQ(fedorov_model_candidates_fisher(c.get(), 0), nullptr);
}

}  // namespace
