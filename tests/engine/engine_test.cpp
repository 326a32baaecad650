// fedorov_optimise against FedorovInit_R on a table of problems: the same
// status, the same design bit for bit and the same results file, whether the
// candidates come from a file or from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_run.h"
#include "engine/problems.h"
#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"

using namespace fedorov_test;

namespace {

// Runs each problem of a table through the entry point and through the engine and demands
// identical outcomes. The candidates are written to a file, loaded from there and from memory, and
// the two sets compared record by record. The host call then runs first, because its status,
// messages and records are the reference for the two engine runs that follow.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The first line of a results file names that file, so it differs between runs; text without a
// newline comes back whole.
std::string without_first_line(const std::string &text) {
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

template <typename T>
bool same_bits(const T *a, const T *b, std::size_t count) {
    // Stricter than ==: 0.0 and -0.0 differ, while a NaN equals its own bit pattern. A count of
    // zero returns before memcmp, which must not be given null pointers.
    return count == 0 || std::memcmp(a, b, count * sizeof(T)) == 0;
}

struct Problem {
    const char *name;
    // A function, so that a table is built when its test runs, not when the program starts.
    CandidateTable (*candidates)();
    int N;
    std::vector<int> start;    // empty: the greedy start
    std::vector<double> freq;  // empty: 1/k each
    // From 0 up it is the number of iterations; negative values are failures.
    int status;                // FedorovInit_R's errcode
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Problem &problem, std::ostream *out) { *out << problem.name; }

// p = 2: four directions that share the optimum (the fixture of the loop's
// tests); p(p+1)/2 = 3 protocols allowed.
CandidateTable four_directions() {
    CandidateTable table;
    table.p = 2;
    // Each matrix here is singular alone (the third: 0.5 * 0.5 - 0.5 * 0.5 = 0), but the first two
    // add up to the identity, and so do the last two.
    table.add({1}, {1, 0, 0, 0});
    table.add({2}, {0, 0, 0, 1});
    table.add({3}, {0.5, 0.5, 0.5, 0.5});
    table.add({4}, {0.5, -0.5, -0.5, 0.5});
    return table;
}

// Quadratic regression at 21 points of [-1, 1].
CandidateTable quadratic() {
    CandidateTable table;
    table.p = 3;
    // Candidates are numbered from 1, so number i + 1 lies at x = -1 + 0.1 i: the start {5, 8, 15}
    // means x = -0.6, -0.3 and 0.4. Each matrix has rank one, so a nonsingular design needs three
    // distinct points.
    for (int i = 0; i <= 20; i++) {
        const double x = -1.0 + 0.1 * i;
        table.add({x}, outer({1.0, x, x * x}));
    }
    return table;
}

// Wrappers without arguments, as the function pointer in Problem requires.
CandidateTable polynomial_5() { return random_polynomial(500, 5, 1); }
CandidateTable polynomial_7() { return random_polynomial(500, 7, 2); }
CandidateTable directions_27() { return random_directions(700, 27, 1); }
CandidateTable directions_6() { return random_directions(60, 6, 3); }

// The statuses were found by running the problems; what the table checks is
// that both doors agree on them, and that every ending is covered.
const Problem problems[] = {
    {"QuadraticFromInteriorPoints", quadratic, 30, {5, 8, 15}, {0.2, 0.3, 0.5}, 4},
    {"QuadraticGreedy", quadratic, 30, {}, {}, 0},
    {"SixDirectionsGreedyWithTimes", directions_6, 12, {}, {}, 6},
    {"FourDirectionsTooMany", four_directions, 1, {1, 2, 3}, {}, FEDOROV_TOO_MANY},
    {"FourDirectionsNoInformation", four_directions, 1, {1}, {}, FEDOROV_NO_ADDITION},
    {"PolynomialTooMany", polynomial_5, 10, {}, {}, FEDOROV_TOO_MANY},
    {"PolynomialNoConvergence", polynomial_7, 1, {}, {}, FEDOROV_NO_CONVERGENCE},
    {"DirectionsIterationCap", directions_27, 1, {}, {}, 100},
};

class EngineAgainstEntryPoint : public testing::TestWithParam<Problem> {};

TEST_P(EngineAgainstEntryPoint, SameStatusDesignAndResultsFile) {
    const Problem &problem = GetParam();
    const CandidateTable table = problem.candidates();
    const int p = table.p, ncand = table.count();
    ScratchFile candidates("engine_candidates.txt");
    write_file(candidates.path(), table.file_text());

    // The count is passed as 0 here, so the reader has to find it; the check of
    // fedorov_candidates_count shows that it did.
    CandidateSetPtr from_file = read_set(candidates.path(), 0, p, problem.N);
    ASSERT_TRUE(from_file);
    ASSERT_EQ(fedorov_candidates_count(from_file.get()), ncand);
    fedorov_candidates *memory = nullptr;
    ASSERT_EQ(fedorov_candidates_from_memory(ncand, p, problem.N, table.ntps.data(), table.times.data(),
                                             table.fisher.data(), &memory),
              FEDOROV_OK);
    // Owned before the next assertion, which could otherwise return and leak the set.
    CandidateSetPtr from_memory(memory);
    // The %.17g text reads back as the same doubles, scaled the same way.
    const PROTOC *a = fedorov_candidates_records(from_file.get());
    const PROTOC *b = fedorov_candidates_records(from_memory.get());
    for (int c = 0; c < ncand; c++) {
        // Checked first, because it is the length of the comparison of times that follows.
        ASSERT_EQ(a[c].ntps, b[c].ntps);
        ASSERT_TRUE(same_bits(a[c].tps, b[c].tps, a[c].ntps)) << c;
        // A record holds one triangle of the symmetric matrix, 6 numbers for p = 3, though the
        // table supplies all 9.
        ASSERT_TRUE(same_bits(a[c].fisher, b[c].fisher, p * (p + 1) / 2)) << c;
    }

    // The entry point gets the greedy start explicitly, with equal frequencies.
    std::vector<int> start = problem.start;
    std::vector<double> freq = problem.freq;
    if (start.empty()) {
        // Room for the largest start allowed, 6 protocols for p = 3; count says how many were
        // chosen.
        std::vector<int> chosen(p * (p + 1) / 2);
        int count = 0;
        ASSERT_EQ(fedorov_greedy_start(from_file.get(), chosen.data(), &count), FEDOROV_OK);
        start.assign(chosen.begin(), chosen.begin() + count);
    }
    // Must round exactly as the engine's own default does, since start_freq is compared bit for
    // bit below.
    if (freq.empty()) freq.assign(start.size(), 1.0 / static_cast<double>(start.size()));
    // The entry point expects the number of protocols ahead of their numbers: {5, 8, 15} becomes
    // {3, 5, 8, 15}.
    std::vector<int> protinit = {static_cast<int>(start.size())};
    protinit.insert(protinit.end(), start.begin(), start.end());

    ScratchFile host_results("engine_host_results.txt");
    HostCall host(candidates.path(), host_results.path(), ncand, p, problem.N, protinit, freq,
                  fedorov_candidates_largest_ntps(from_file.get()));
    const std::string host_messages = host.run();
    ASSERT_EQ(host.errcode, problem.status) << host_messages;

    ScratchFile file_results("engine_file_results.txt"), memory_results("engine_memory_results.txt");
    // Both runs receive the problem's own start and frequencies, empty ones included, so the
    // engine's defaults are tested against the values spelled out for the host.
    const EngineRun runs[2] = {optimise(from_file.get(), problem.start, problem.freq, file_results.path()),
                               optimise(from_memory.get(), problem.start, problem.freq, memory_results.path())};
    const ScratchFile *results[2] = {&file_results, &memory_results};
    const std::string host_records = without_first_line(host_results.contents());
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(r == 0 ? "from the file" : "from memory");
        const EngineRun &run = runs[r];
        // A design is required even from a failed run, since it carries the status, the start and
        // the history.
        ASSERT_TRUE(run.design);
        const fedorov_design &d = *run.design;
        EXPECT_EQ(run.messages, host_messages);
        // The engine reports success as one status and keeps the iteration count in the design: an
        // errcode of 4 becomes FEDOROV_OK, a negative one passes unchanged.
        EXPECT_EQ(run.status, host.errcode >= 0 ? FEDOROV_OK : host.errcode);
        EXPECT_EQ(d.status, run.status);
        EXPECT_EQ(results[r]->contents(),
                  "RESULTS FROM FILE " + std::string(results[r]->path()) + "\n" + host_records);
        EXPECT_EQ(std::vector<int>(d.start, d.start + d.nstart), start);
        EXPECT_TRUE(same_bits(d.start_freq, freq.data(), freq.size()));
        // One history entry per record of the results file.
        int records = 0;
        // Stepping one character past each match keeps find from returning the same one forever.
        for (std::size_t at = 0; (at = host_records.find("NOMBRE DE GROUPES", at)) != std::string::npos; at++)
            records++;
        EXPECT_EQ(d.nhistory, records);
        // A failed run has no final design, so the remaining comparisons do not apply; continue
        // goes on to the other set.
        if (host.errcode < 0) {
            EXPECT_EQ(d.nprot, 0);
            EXPECT_EQ(d.candidates, nullptr);
            continue;
        }
        EXPECT_EQ(d.iterations, host.errcode);
        // The initial record comes before the iterations: 4 iterations leave 5 entries.
        EXPECT_EQ(d.nhistory, host.errcode + 1);
        // Fatal on mismatch, because this count sets how much memory the comparisons below read.
        ASSERT_EQ(d.nprot, host.nprot);
        const std::size_t n = static_cast<std::size_t>(d.nprot);
        EXPECT_TRUE(same_bits(d.candidates, host.numprot.data(), n));
        EXPECT_TRUE(same_bits(d.frequencies, host.freqprot.data(), n));
        EXPECT_TRUE(same_bits(d.shares, host.propsubj.data(), n));
        EXPECT_TRUE(same_bits(d.ntps, host.ntpsprot.data(), n));
        // The last of the n + 1 offsets is the total number of times over all protocols.
        EXPECT_TRUE(same_bits(d.times, host.tpsprot.data(), static_cast<std::size_t>(d.time_offsets[n])));
        EXPECT_TRUE(same_bits(d.fisher, host.fisherpop.data(), static_cast<std::size_t>(p * (p + 1) / 2)));
        EXPECT_EQ(d.history_det[d.nhistory - 1], d.det);
        EXPECT_EQ(d.history_nprot[d.nhistory - 1], d.nprot);
        for (std::size_t i = 0; i < n; i++) {
            EXPECT_EQ(d.time_offsets[i + 1] - d.time_offsets[i], d.ntps[i]);
            // Frequencies share out the N samples, and a subject gives ntps of them: 0.5 * 12 / 2
            // = 3 subjects. The comparison is exact, so the order of the operations matters.
            EXPECT_EQ(d.subjects[i], d.frequencies[i] * problem.N / d.ntps[i]);
        }
    }
}

// The name ends the test's full name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Problems, EngineAgainstEntryPoint, testing::ValuesIn(problems),
                         [](const testing::TestParamInfo<Problem> &info) { return std::string(info.param.name); });

}  // namespace
