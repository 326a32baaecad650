#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"

using fedorov_test::Candidate;
using fedorov_test::Candidates;
using fedorov_test::Design;
using fedorov_test::ScratchFile;

namespace {

struct LoopRun {
    int result;
    std::string messages;
    std::string file;
};

LoopRun run(const Candidates &cands, Design &design, const char *name) {
    ScratchFile results(name);
    testing::internal::CaptureStderr();
    const int result = main_opt(cands.get(), design.get(), results.path(), cands.count());
    const std::string messages = testing::internal::GetCapturedStderr();
    return {result, messages, results.contents()};
}

std::string repeat(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; i++) all += text;
    return all;
}

const std::string singular = "Singular matrix in routine ludcmp \n";
const std::string unable = "Unable to find a new protocol to add \n";

}  // namespace

TEST(MainOpt, AnOptimalInitialDesignGivesZeroAndOnlyTheInitialRecord) {
    // Both axes at 1/2: every variance function is at most 2.
    Candidates cands(2, {{{1.0}, {1, 0, 0}}, {{2.0}, {0, 0, 1}}, {{3.0}, {0.5, 0, 0.5}}});
    Design design(cands, {0, 1}, {0.5, 0.5});
    const LoopRun r = run(cands, design, "optimal.txt");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.file,
              "INITIALISATION\n"
              "NOMBRE DE GROUPES  2    DET 2.500000e-01 EFF 5.000000e-01\n"
              "0 0.500000 0.500000 1 1 1.000000 \n"
              " 1 0.500000 0.500000 2 1 2.000000 \n"
              " ");
}

TEST(MainOpt, OneAdditionThenNothingGivesOneIterationRecord) {
    // p = 1: the candidate of information 4 takes all the weight, compaction
    // drops the first, and nothing exceeds 1 afterwards.
    Candidates cands = Candidates::scalars({1.0, 4.0});
    Design design(cands, {0}, {1.0});
    const LoopRun r = run(cands, design, "one_iteration.txt");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.file,
              "INITIALISATION\n"
              "NOMBRE DE GROUPES  1    DET 1.000000e+00 EFF 1.000000e+00\n"
              "0 1.000000 1.000000 1 1 1.000000 \n"
              " ITERATION  0    \n"
              "NOMBRE DE GROUPES  1    DET 4.000000e+00 EFF 4.000000e+00\n"
              "0 1.000000 1.000000 2 1 2.000000 \n"
              " ");
    EXPECT_EQ(design.members(), (std::vector<int>{1}));
    EXPECT_EQ(design->fisher[0], 4.0);
}

TEST(MainOpt, MoreThanPTimesPPlusOneOverTwoProtocolsGivesMinusOneAfterTheRecord) {
    // Four directions that share the optimum equally; p = 2 allows three.
    Candidates cands(
        2, {{{1.0}, {1, 0, 0}}, {{2.0}, {0, 0, 1}}, {{3.0}, {0.5, 0.5, 0.5}}, {{4.0}, {0.5, -0.5, 0.5}}});
    Design design(cands, {0, 1, 2}, {1.0 / 3, 1.0 / 3, 1.0 / 3});
    const LoopRun r = run(cands, design, "limit.txt");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.messages,
              "The number of elementary protocols has reachedthe limit.\n"
              "Please program the index limitation step...\n");
    const std::string last_record =
        " ITERATION  0    \n"
        "NOMBRE DE GROUPES  4    DET 2.500000e-01 EFF 5.000000e-01\n";
    EXPECT_NE(r.file.find(last_record), std::string::npos) << r.file;
    EXPECT_EQ(r.file.find("ITERATION  1"), std::string::npos);
    EXPECT_EQ(design->np, 4);
}

TEST(MainOpt, ASingularDesignCallsTheAddingStepAHundredTimesThenGivesMinusTen) {
    // No information on the second parameter and finv still all zeros:
    // no variance function qualifies. lik runs at the start, in the initial
    // record and at the end of each of the 100 adding steps.
    Candidates cands(2, {{{1.0}, {1, 0, 0}}, {{2.0}, {0, 0, 1}}});
    Design design(cands, {0}, {1.0});
    const LoopRun r = run(cands, design, "singular.txt");
    EXPECT_EQ(r.result, -10);
    EXPECT_EQ(r.messages, repeat(singular, 102) + unable);
    EXPECT_EQ(r.file,
              "INITIALISATION\n"
              "NOMBRE DE GROUPES  1    DET 1.000000e+00 EFF 1.000000e+00\n"
              "0 1.000000 1.000000 1 1 1.000000 \n"
              " ");
    EXPECT_EQ(design->np, 1);
}

TEST(MainOpt, TheRetryPathStopsAddingAtTheDesignsCapacity) {
    // A stale inverse (the identity) lets the adding step go on adding while
    // the loop does not look at the criterion again; the design fills its
    // four slots and no more.
    Candidates cands(2, {{{1.0}, {1, 0, 0}},
                         {{2.0}, {9, 0, 0.01}},
                         {{3.0}, {0.01, 0, 9}},
                         {{4.0}, {4.5, 4.4, 4.5}},
                         {{5.0}, {4.5, -4.4, 4.5}},
                         {{6.0}, {3, 0, 3}}});
    Design design(cands, {0}, {1.0});
    design->finv[0] = 1.0;
    design->finv[2] = 1.0;
    const LoopRun r = run(cands, design, "retry.txt");
    EXPECT_EQ(r.result, -10);
    EXPECT_EQ(r.messages, repeat(singular, 2) + unable);
    EXPECT_EQ(design->np, design->nmax);
}

TEST(MainOpt, AFailedFrequencyOptimisationGivesMinusHundredWithoutAnIterationRecord) {
    // diag(a, 1): the criterion is linear in the weights on the first
    // parameter, so every boundary step is accepted and removes one
    // protocol; 600 protocols need more than 500 cycles.
    std::vector<Candidate> list;
    std::vector<int> members;
    const int n = 600;
    for (int i = 0; i < n; i++) {
        list.push_back({{1.0}, {i + 1.0, 0, 1}});
        members.push_back(i);
    }
    list.push_back({{1.0}, {1e4, 0, 1}});
    Candidates cands(2, list);
    Design design(cands, members, std::vector<double>(n, 1.0 / n), n + 2);
    const LoopRun r = run(cands, design, "no_convergence.txt");
    EXPECT_EQ(r.result, -100);
    EXPECT_EQ(r.messages, "Pb with convergence in doptimal \n");
    EXPECT_EQ(r.file.find("ITERATION"), std::string::npos);
    EXPECT_EQ(design->np, n + 1);
}

TEST(MainOpt, AHundredIterationsEndTheLoopAfterTheRecordNumberedNinetyNine) {
    // Frequencies that sum to 0.2 are taken as given: the adding step keeps
    // finding variance functions above p, and the loop runs to its cap.
    Candidates cands(
        2, {{{1.0}, {1, 0, 0}}, {{2.0}, {0, 0, 1}}, {{3.0}, {0.5, 0.5, 0.5}}, {{4.0}, {0.5, -0.5, 0.5}}});
    Design design(cands, {0, 1}, {0.1, 0.1});
    const LoopRun r = run(cands, design, "cap.txt");
    EXPECT_EQ(r.result, 100);
    EXPECT_NE(r.file.find(" ITERATION  99    \n"), std::string::npos);
    EXPECT_EQ(r.file.find("ITERATION  100"), std::string::npos);
    // Only the criterion's own reports of singular trial designs.
    std::string rest = r.messages;
    for (size_t at; (at = rest.find(singular)) != std::string::npos;) rest.erase(at, singular.size());
    EXPECT_EQ(rest, "");
}
