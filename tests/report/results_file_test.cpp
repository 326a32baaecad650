/*
 * Checks what ecritprot appends to a results file, what it prints on stderr and what it returns.
 * It evaluates the design before writing, so DET is fresh unless the matrix is singular, and EFF
 * is DET to the power 1/p. The tests build a Design over a set of Candidates, write one or two
 * records and compare the whole file. Candidates count from 0 in a Design but from 1 in the file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"

using fedorov_test::Candidates;
using fedorov_test::Design;
using fedorov_test::ScratchFile;

namespace {

// Writes one record and returns what it wrote on stderr.
std::string record(const char *path, Design &design, int iteration) {
    testing::internal::CaptureStderr();
    ecritprot(path, design.get(), iteration);
    return testing::internal::GetCapturedStderr();
}

// Runs a test body inside a fresh temporary directory, so that a file can be
// named by a bare relative name as the host would.
class InTemporaryDirectory {
public:
    InTemporaryDirectory() {
        std::string pattern = testing::TempDir() + "results_XXXXXX";
        // mkdtemp replaces the X's in the string it is given, so pattern holds the real name
        // afterwards. An empty dir_ stands for failure here and below.
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        char cwd[4096];
        previous_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        if (!dir_.empty() && chdir(dir_.c_str()) != 0) dir_.clear();
    }
    ~InTemporaryDirectory() {
        // The old directory comes back first, so that the process is not left in one that is being
        // removed. rmdir takes only an empty directory: a test must delete its own files before
        // this runs.
        if (chdir(previous_.c_str()) != 0) return;
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    bool ready() const { return !dir_.empty(); }

private:
    std::string dir_, previous_;
};

}  // namespace

TEST(Ecritprot, AnInitialAndAnIterationRecordByteForByte) {
    InTemporaryDirectory here;
    ASSERT_TRUE(here.ready());
    // det (0.5 * 10) (0.5 * 5) = 12.5; then (0.4 * 10) (0.35 * 5 + 0.25 * 8.625) = 15.625.
    Candidates cands(2, {{{0.5, 4.0}, {10, 0, 0}},
                         {{1.0}, {1, 0, 1}},
                         {{0.25, 2.0, 8.0}, {0, 0, 5}},
                         {{1.0}, {1, 0, 1}},
                         {{12.0}, {0, 0, 8.625}}});
    const char *path = "results.txt";
    std::FILE *header = std::fopen(path, "w");
    ASSERT_NE(header, nullptr);
    // A first line written by the test shows that ecritprot appends to the file and does not
    // truncate it.
    std::fprintf(header, "RESULTS FROM FILE %s\n", path);
    std::fclose(header);

    Design initial(cands, {0, 2}, {0.5, 0.5});
    EXPECT_EQ(ecritprot(path, initial.get(), -1), 0);
    // Members 0, 2 and 4 must appear as 1, 3 and 5 after the slot number and the frequency, which
    // is printed twice. Skipping candidates keeps slot and candidate numbers apart. EFF is the
    // square root of 15.625, 3.952847.
    Design iteration(cands, {0, 2, 4}, {0.4, 0.35, 0.25});
    EXPECT_EQ(ecritprot(path, iteration.get(), 0), 0);

    std::FILE *in = std::fopen(path, "rb");
    ASSERT_NE(in, nullptr);
    std::string file;
    // c is an int so that EOF stays distinct from a byte 0xff.
    for (int c; (c = std::fgetc(in)) != EOF;) file += static_cast<char>(c);
    std::fclose(in);
    std::remove(path);
    EXPECT_EQ(file,
              "RESULTS FROM FILE results.txt\n"
              "INITIALISATION\n"
              "NOMBRE DE GROUPES  2    DET 1.250000e+01 EFF 3.535534e+00\n"
              "0 0.500000 0.500000 1 2 0.500000 4.000000 \n"
              " 1 0.500000 0.500000 3 3 0.250000 2.000000 8.000000 \n"
              " ITERATION  0    \n"
              "NOMBRE DE GROUPES  3    DET 1.562500e+01 EFF 3.952847e+00\n"
              "0 0.400000 0.400000 1 2 0.500000 4.000000 \n"
              " 1 0.350000 0.350000 3 3 0.250000 2.000000 8.000000 \n"
              " 2 0.250000 0.250000 5 1 12.000000 \n"
              " ");
    // The record evaluated the design it wrote.
    EXPECT_DOUBLE_EQ(iteration->det, 15.625);
}

TEST(Ecritprot, RecordsOfUnusualDesigns) {
    struct Case {
        const char *what;
        int p;
        std::vector<fedorov_test::Candidate> list;
        std::vector<int> members;
        std::vector<double> freqs;
        int iteration;
        std::string expected;
        std::string messages;
    };
    // Only -1 gives INITIALISATION; -2 is printed as an ordinary iteration number. In the last
    // case the pivots 1e-200 are not zero, so no singular message comes, but their product 1e-400
    // is below the smallest double and DET is 0.
    const std::vector<Case> cases = {
        {"negative iteration other than -1",
         1,
         {{{3.0}, {2.5}}},
         {0},
         {1.0},
         -2,
         "ITERATION  -2    \n"
         "NOMBRE DE GROUPES  1    DET 2.500000e+00 EFF 2.500000e+00\n"
         "0 1.000000 1.000000 1 1 3.000000 \n"
         " ",
         ""},
        // Never evaluated: det keeps its initial 1.0; the record is two lines.
        {"no protocols",
         2,
         {{{3.0}, {1, 0, 1}}},
         {},
         {},
         7,
         "ITERATION  7    \n"
         "NOMBRE DE GROUPES  0    DET 1.000000e+00 EFF 1.000000e+00\n",
         "Singular matrix in routine ludcmp \n"},
        {"no sampling times",
         2,
         {{{}, {4, 0, 1}}},
         {0},
         {1.0},
         0,
         "ITERATION  0    \n"
         "NOMBRE DE GROUPES  1    DET 4.000000e+00 EFF 2.000000e+00\n"
         "0 1.000000 1.000000 1 0 \n"
         " ",
         ""},
        // A zero row: det and finv keep what they held.
        {"singular design",
         2,
         {{{1.0}, {1, 0, 1}}, {{2.0}, {1, 0, 1}}},
         {1},
         {0.0},
         -1,
         "INITIALISATION\n"
         "NOMBRE DE GROUPES  1    DET 1.000000e+00 EFF 1.000000e+00\n"
         "0 0.000000 0.000000 2 1 2.000000 \n"
         " ",
         "Singular matrix in routine ludcmp \n"},
        // The product of the pivots underflows: efficiency 0.
        {"zero determinant",
         2,
         {{{1.0}, {1e-200, 0, 1e-200}}},
         {0},
         {1.0},
         1,
         "ITERATION  1    \n"
         "NOMBRE DE GROUPES  1    DET 0.000000e+00 EFF 0.000000e+00\n"
         "0 1.000000 1.000000 1 1 1.000000 \n"
         " ",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Candidates cands(c.p, c.list);
        Design design(cands, c.members, c.freqs);
        // ecritprot appends, so each case needs a file that starts empty; otherwise the record of
        // the case before would be compared too.
        ScratchFile results("unusual.txt");
        const std::string messages = record(results.path(), design, c.iteration);
        EXPECT_EQ(results.contents(), c.expected);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(Ecritprot, AppendsIdenticalRecordsAndTheNextStartsAfterTheRowEnd) {
    Candidates cands = Candidates::scalars({2.0});
    Design design(cands, {0}, {1.0});
    ScratchFile results("twice.txt");
    ecritprot(results.path(), design.get(), 3);
    ecritprot(results.path(), design.get(), 3);
    const std::string one =
        "ITERATION  3    \n"
        "NOMBRE DE GROUPES  1    DET 2.000000e+00 EFF 2.000000e+00\n"
        "0 1.000000 1.000000 1 1 1.000000 \n"
        " ";
    // The first record ends with a newline and a blank, so the second one starts with "
    // ITERATION". Equal text also shows that the det and inverse left by the first evaluation do
    // not affect the second.
    EXPECT_EQ(results.contents(), one + one);
}

TEST(Ecritprot, AFileThatCannotBeOpenedGivesOnlyTheLatinOneMessage) {
    Candidates cands = Candidates::scalars({2.0});
    Design design(cands, {0}, {1.0});
    // A marker: evaluating this design would set det to 2, so a 7 at the end proves that the
    // failed open came first.
    design->det = 7.0;
    const std::string path = testing::TempDir() + "no_such_directory/results.txt";
    testing::internal::CaptureStderr();
    const int written = ecritprot(path.c_str(), design.get(), -1);
    const std::string messages = testing::internal::GetCapturedStderr();
    // The literal is split after \xe9 because a hex escape takes every hex digit that follows, and
    // the c of "criture" is one.
    const std::string expected = "Impossible d'ouvrir le fichier " + path +
                                 " en lecture/\xe9"
                                 "criture\n";
    EXPECT_EQ(messages, expected);
    // On failure the return value is the length of the message in bytes, with the accented letter
    // counting as one; a written record returns 0.
    EXPECT_EQ(written, static_cast<int>(expected.size()));
    // These two bytes are the same letter in UTF-8, which must not appear.
    EXPECT_EQ(messages.find("\xc3\xa9"), std::string::npos);
    EXPECT_EQ(design->det, 7.0);  // not evaluated
}
