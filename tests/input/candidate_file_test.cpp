// readfich_R: the candidate array, the results file's header and every way
// a candidate file can be wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fedorov.h"
#include "input/candidate_file.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Runs readfich_R on files written to a fresh directory for each test, or on stored data files,
// and checks the records it returns, the exact text on stderr and what is left in the results
// file. The fixture owns the directory and its paths, and the helpers move whole files in binary,
// so comparisons are byte for byte. Accepted input goes to a guard that frees the array and is
// compared with values already scaled by N / ntps; refused input must give a null pointer and an
// exact message. CaptureStderr has to come before the call and GetCapturedStderr after it.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is flushed and closed when the function returns, so the text is complete before a
// reader opens the file. In the pipe test that close is also what gives the reader its end of
// file.
void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// FEDOROV_TEST_DATA replaces the root of the data. Without it the path is relative, so the tests
// must then run from the directory that holds tests/data.
std::string data_file(const std::string &name) {
    const char *root = std::getenv("FEDOROV_TEST_DATA");
    return std::string(root != nullptr ? root : "tests/data") + "/input/" + name;
}

// Releases a candidate array as the entry point does.
struct CandidateArray {
    // Owned by this object. It is built in place from the returned pointer; a copy would release
    // the same array twice.
    PROTOC *records;
    // Must be the candidate count given to the reader, since the destructor passes it on with the
    // array.
    int count;
    ~CandidateArray() { PROTOC_array_free(records, count); }
};

// What one record should hold. The list fisher is the lower triangle row by row with the diagonal,
// (0,0) (1,0) (1,1) and so on, after the scaling: three values for p = 2, six for p = 3.
struct expected_candidate {
    std::vector<double> tps;
    std::vector<double> fisher;
};

// Checks as many records as are listed in expected, so the array must have at least that many.
// Values are compared with exact equality, which a NaN can never pass; a test that reads one has
// to check it by hand. A failed assertion leaves only this helper, and the calling test goes on.
void expect_candidates(const PROTOC *cands, int p, const std::vector<expected_candidate> &expected) {
    ASSERT_NE(cands, nullptr);
    for (std::size_t c = 0; c < expected.size(); ++c) {
        SCOPED_TRACE("candidate " + std::to_string(c + 1));
        const PROTOC &record = cands[c];
        // Fatal, because ntps is the bound of the loop below: a wrong count would index past the
        // end of one of the two lists.
        ASSERT_EQ(record.ntps, static_cast<int>(expected[c].tps.size()));
        ASSERT_EQ(record.npar, p);
        for (int t = 0; t < record.ntps; ++t) EXPECT_EQ(record.tps[t], expected[c].tps[t]) << t;
        for (std::size_t k = 0; k < expected[c].fisher.size(); ++k)
            EXPECT_EQ(record.fisher[k], expected[c].fisher[k]) << k;
    }
}

class CandidateFile : public testing::Test {
protected:
    void SetUp() override {
        // The six X are overwritten in place by mkdtemp, so this has to be a writable string. The
        // resulting name is unique, which keeps tests that run at the same time apart.
        std::string pattern = (fs::path(testing::TempDir()) / "fedorov-input-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        candidates_ = dir_ + "/candidates.txt";
        results_ = dir_ + "/results.txt";
    }
    // Takes away everything a test made in the directory, links and pipes included; a symbolic
    // link is removed itself, not followed.
    void TearDown() override { fs::remove_all(dir_); }

    // The entire content of a results file after a successful read. It names the results file, not
    // the candidate file, and tests compare the whole text, so one extra line would fail them.
    std::string header() const { return "RESULTS FROM FILE " + results_ + "\n"; }

    std::string dir_, candidates_, results_;
};

// With N = 30 and 3 sampling times the factor is 10, so the expected 40, 10 and 90 stand for file
// entries 4, 1 and 9.
TEST_F(CandidateFile, WorkedExampleIsScaledByNOverNtps) {
    CaptureStderr();
    CandidateArray cands{readfich_R(data_file("worked_example.txt").c_str(), results_.c_str(), 1, 2, 30), 1};
    EXPECT_EQ(GetCapturedStderr(), "");
    expect_candidates(cands.records, 2, {{{0.5, 2, 8}, {40, 10, 90}}});
    EXPECT_EQ(read_text(results_), header());
}

TEST_F(CandidateFile, LayoutOfTheNumbersDoesNotMatterAndTrailingTextIsNotRead) {
    // N is 12, so the factors are 12 / 2 = 6, 12 / 1 = 12 and 12 / 3 = 4; the first matrix becomes
    // 15, 9, 21. The products are spelled out in the reader's order of operations, so that exact
    // comparison also holds where a result is rounded.
    const std::vector<expected_candidate> expected = {
        {{0.25, 4}, {12.0 * 2.5 / 2.0, 12.0 * 1.5 / 2.0, 12.0 * 3.5 / 2.0}},
        {{24}, {12.0, 36.0, 6.0}},
        {{1e-3, 2e-3, 3e-3}, {12.0 * 6.0 / 3.0, 0.0, 12.0 * 0.125 / 3.0}},
    };
    for (const char *name :
         {"three_candidates_lines.txt", "three_candidates_one_line.txt", "three_candidates_trailing.txt"}) {
        SCOPED_TRACE(name);
        CaptureStderr();
        CandidateArray cands{readfich_R(data_file(name).c_str(), results_.c_str(), 3, 2, 12), 3};
        EXPECT_EQ(GetCapturedStderr(), "");
        expect_candidates(cands.records, 2, expected);
        // The three rounds share one results file, so whole-file equality also shows that a new
        // run replaces the old content and does not append to it.
        EXPECT_EQ(read_text(results_), header());
    }
}

// Hexadecimal floats, infinities and NaNs: as sampling times and in the
// discarded upper triangle (a kept matrix entry must be finite, below).
TEST_F(CandidateFile, NumbersInEveryFormAreRead) {
    // The first candidate reads as label 1, one time (NaN), and the rows (-3, -Inf) and (100,
    // 0.5). With N = 2 its kept entries become -6, 200 and 1, and -Inf is dropped with the upper
    // triangle. The second has two times, so its factor is 1; its NaN sits in the dropped corner,
    // and 0X10 is kept as 16.
    write_text(candidates_, "+1 +1 nan(7) -0x1.8P1 -Inf 1E2 0x1p-1\n-2 2 +.5 INFINITY 5. NaN 0X10 -1e-3");
    CandidateArray cands{readfich_R(candidates_.c_str(), results_.c_str(), 2, 2, 2), 2};
    ASSERT_NE(cands.records, nullptr);
    // A NaN is unequal even to itself, so this record cannot go through expect_candidates.
    EXPECT_TRUE(std::isnan(cands.records[0].tps[0]));
    EXPECT_EQ(cands.records[0].fisher[0], -6.0);
    EXPECT_EQ(cands.records[0].fisher[1], 200.0);
    EXPECT_EQ(cands.records[0].fisher[2], 1.0);
    // The pointer is moved on by one record, so a failure traced here as candidate 1 is the second
    // in the file.
    expect_candidates(cands.records + 1, 2, {{{0.5, HUGE_VAL}, {5, 16, 2.0 * -1e-3 / 2.0}}});
}

TEST_F(CandidateFile, OneParameterKeepsTheWholeOneByOneMatrix) {
    // With p = 1 there is no upper triangle to drop, so the next number after the single entry is
    // already a label. The results are 4 * 10 / 2 = 20 and -0.5 * 10 / 1 = -5.
    write_text(candidates_, "1 2 0.5 1.5 4\n2 1 3 -0.5");
    CandidateArray cands{readfich_R(candidates_.c_str(), results_.c_str(), 2, 1, 10), 2};
    expect_candidates(cands.records, 1, {{{0.5, 1.5}, {20}}, {{3}, {-5}}});
}

TEST_F(CandidateFile, ScaleMultipliesByNBeforeDividingByNtps) {
    // Label 1 and seven times; the loop then adds the nine entries 0.1 to 0.9 of a 3 by 3 matrix.
    std::string text = "1 7 1 2 3 4 5 6 7";
    std::vector<double> values;
    for (int i = 1; i <= 9; ++i) {
        values.push_back(i / 10.0);
        char number[32];
        // Seventeen significant digits bring back the same double, so values holds exactly what
        // the reader should get from the text.
        std::snprintf(number, sizeof number, " %.17g", values.back());
        text += number;
    }
    write_text(candidates_, text);
    CandidateArray cands{readfich_R(candidates_.c_str(), results_.c_str(), 1, 3, 30), 1};
    ASSERT_NE(cands.records, nullptr);
    const int stored[] = {0, 3, 4, 6, 7, 8};  // (0,0) (1,0) (1,1) (2,0) (2,1) (2,2) of the rows
    bool order_matters = false;
    for (int k = 0; k < 6; ++k) {
        const double v = values[stored[k]];
        EXPECT_EQ(cands.records[0].fisher[k], 30.0 * v / 7.0) << k;
        // Records whether at least one value tells 30 * v / 7 from v * (30 / 7). If none did, the
        // exact comparisons above would pass for either order and the test would prove nothing.
        order_matters = order_matters || 30.0 * v / 7.0 != v * (30.0 / 7.0);
    }
    EXPECT_TRUE(order_matters) << "choose values for which the order of the operations shows";
}

TEST_F(CandidateFile, NoCandidateGivesAnEmptyArrayAndTheHeader) {
    write_text(candidates_, "");
    CaptureStderr();
    // An empty array must still be a non-null pointer, because null is the sign of a refusal. It
    // holds no records to release, so a plain free is enough here.
    PROTOC *cands = readfich_R(candidates_.c_str(), results_.c_str(), 0, 2, 30);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_NE(cands, nullptr);
    std::free(cands);
    EXPECT_EQ(read_text(results_), header());
}

TEST_F(CandidateFile, MissingFileLeavesAnEmptyResultsFile) {
    // Old content makes the effect visible: the results file is emptied even though the candidates
    // cannot be opened, so results of an earlier run do not survive. No header is written either,
    // unlike the refusals that come from the content of the file.
    write_text(results_, "old results");
    const std::string missing = dir_ + "/missing.txt";
    CaptureStderr();
    EXPECT_EQ(readfich_R(missing.c_str(), results_.c_str(), 1, 2, 30), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "File [" + missing + "] does not exist...\n");
    EXPECT_TRUE(fs::exists(results_));
    EXPECT_EQ(read_text(results_), "");
}

TEST_F(CandidateFile, ResultsFileThatIsTheCandidateFileIsRefusedAndLeftAlone) {
    const std::string text = read_text(data_file("worked_example.txt"));
    write_text(candidates_, text);
    const std::string hard_link = dir_ + "/hard-link.txt";
    const std::string symbolic_link = dir_ + "/symbolic-link.txt";
    // Both links reach the same file under another name, so comparing path strings would miss
    // them. The refusal has to rest on the identity of the file.
    ASSERT_EQ(link(candidates_.c_str(), hard_link.c_str()), 0);
    ASSERT_EQ(symlink(candidates_.c_str(), symbolic_link.c_str()), 0);
    for (const std::string &resfile : {candidates_, hard_link, symbolic_link}) {
        SCOPED_TRACE(resfile);
        CaptureStderr();
        EXPECT_EQ(readfich_R(candidates_.c_str(), resfile.c_str(), 1, 2, 30), nullptr);
        EXPECT_EQ(GetCapturedStderr(), "Results file [" + resfile + "] is the candidate file [" + candidates_ +
                                           "]: it is not overwritten\n");
        // The text must survive, so the check has to come before the results file is opened for
        // writing, which would already empty it.
        EXPECT_EQ(read_text(candidates_), text);
    }
}

TEST_F(CandidateFile, ResultsFileThatCannotBeCreatedIsReported) {
    write_text(candidates_, read_text(data_file("worked_example.txt")));
    // The parent directories do not exist, so creation itself fails. The end of the message is the
    // system's own text for that error.
    const std::string nowhere = dir_ + "/no/such/dir/results.txt";
    CaptureStderr();
    EXPECT_EQ(readfich_R(candidates_.c_str(), nowhere.c_str(), 1, 2, 30), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Cannot create results file [" + nowhere + "]: No such file or directory\n");
}

TEST_F(CandidateFile, ResultsFileThatCannotBeWrittenIsReported) {
    struct stat status;
    // On Linux this device opens normally and then fails each write for lack of space. The test
    // thus gets past the creation check and reaches the write check; systems without the device
    // skip it.
    if (stat("/dev/full", &status) != 0) GTEST_SKIP() << "no /dev/full here";
    write_text(candidates_, read_text(data_file("worked_example.txt")));
    CaptureStderr();
    EXPECT_EQ(readfich_R(candidates_.c_str(), "/dev/full", 1, 2, 30), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Cannot write results file [/dev/full]: No space left on device\n");
}

TEST_F(CandidateFile, ImpossibleCountsAreRefused) {
    write_text(candidates_, read_text(data_file("worked_example.txt")));
    // A negative candidate count, a negative p, and a p whose square, 2,500,000,000, is above the
    // largest 32-bit int, 2,147,483,647.
    for (const auto &counts : {std::pair<int, int>{-1, 2}, {1, -1}, {1, 50000}}) {
        CaptureStderr();
        EXPECT_EQ(readfich_R(candidates_.c_str(), results_.c_str(), counts.first, counts.second, 30), nullptr);
        EXPECT_EQ(GetCapturedStderr(), "Error in candidate file [" + candidates_ + "]: cannot read " +
                                           std::to_string(counts.first) + " candidates of " +
                                           std::to_string(counts.second) + " parameters\n");
        // The header is there although the counts are refused: it is written before they are
        // reported as wrong.
        EXPECT_EQ(read_text(results_), header());
    }
}

struct bad_input {
    // Also becomes part of the generated test name, so it must be unique and consist of letters
    // and digits.
    const char *name;
    const char *text;
    // The number of candidates asked for. It may exceed what the text holds, which is how the
    // cases that end between or inside candidates are made.
    int ncand;
    const char *where_and_what;  // the message after "Error in candidate file [<file>], "
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter. Without it the struct would be printed as raw bytes.
void PrintTo(const bad_input &input, std::ostream *out) { *out << input.name; }

class BadCandidateFile : public CandidateFile, public testing::WithParamInterface<bad_input> {};

// p = 2 in every case.
const bad_input bad_inputs[] = {
    {"EndsInTheTimes", "7 3 0.50000000000000000000 2.0000000000000000000", 1,
     "candidate 1, line 1: expected a sampling time (3 of 3), found end of file; the file ends inside "
     "candidate 1: is it cut short, or is p (2) larger than the order of its matrices?"},
    {"EndsInTheMatrix", "7 3 0.5 2 8\n4 1 1\n", 1,
     "candidate 1, line 3: expected a matrix entry (row 2, column 2), found end of file; the file ends "
     "inside candidate 1: is it cut short, or is p (2) larger than the order of its matrices?"},
    {"EndsBeforeACandidate", "7 1 0.5 1 0 0 1\n", 2,
     "candidate 2, line 2: expected the label (an integer), found end of file"},
    {"EndsAfterTheLabel", "7 1 0.5 1 0 0 1 8", 2,
     "candidate 2, line 1: expected the number of sampling times (an integer), found end of file; the "
     "file ends inside candidate 2: is it cut short, or is p (2) larger than the order of its matrices?"},
    {"WordForATime", "1 2 0.5 2 1 0 0 1\n2 4 1 abc 3 4 1 0 0 1\n", 2,
     "candidate 2, line 2: expected a sampling time (2 of 4), found \"abc\""},
    {"WordForALabel", "x 1 0.5 1 0 0 1", 1, "candidate 1, line 1: expected the label (an integer), found \"x\""},
    {"RealForNtps", "7 3.0 0.5 2 8 4 1 1 9", 1,
     "candidate 1, line 1: expected the number of sampling times (an integer), found \"3.0\""},
    {"LabelOutOfRange", "4294967296 1 0.5 1 0 0 1", 1,
     "candidate 1, line 1: expected the label (an integer), found \"4294967296\" (outside the range "
     "of a 32-bit integer)"},
    {"NtpsOutOfRange", "1\n-2147483649 0.5 1 0 0 1", 1,
     "candidate 1, line 2: expected the number of sampling times (an integer), found \"-2147483649\" "
     "(outside the range of a 32-bit integer)"},
    {"NoSamplingTime", "7 0 1 0 0 1", 1,
     "candidate 1, line 1: expected the number of sampling times (at least 1), found \"0\""},
    {"NegativeNtps", "7 -2 1 0 0 1", 1,
     "candidate 1, line 1: expected the number of sampling times (at least 1), found \"-2\""},
    {"NtpsBeyondTheFile", "7 2000000000 1 2 3", 1,
     "candidate 1, line 1: expected the number of sampling times (at most what the 6 remaining bytes "
     "can hold), found \"2000000000\""},
    {"NtpsOneMoreThanTheFileHolds", "7 4 1 2 3 4 5 6 7", 1,
     // The times fit, the matrix does not: the file is short, or p is wrong.
     "candidate 1, line 1: expected the 2 x 2 matrix after 4 sampling times, found 14 bytes left, too few "
     "for it; is the file cut short, or is p (2) larger than the order of its matrices?"},
    {"BadExponentInTheMatrix", "7 1 0.5\n1 1e\n0 1", 1,
     "candidate 1, line 2: expected a matrix entry (row 1, column 2), found \"1e\""},
    // A kept entry must be finite: inf, nan, or a decimal beyond the range of
    // a double (overflow gives an infinity).
    {"InfinityInTheMatrix", "7 1 0.5\n1 0\n-inf 1", 1,
     "candidate 1, line 3: expected a finite matrix entry (row 2, column 1), found \"-inf\""},
    {"NanInTheMatrix", "7 1 0.5\nNaN 0\n0 1", 1,
     "candidate 1, line 2: expected a finite matrix entry (row 1, column 1), found \"NaN\""},
    {"OverflowInTheMatrix", "7 1 0.5\n1 0\n0 1e400", 1,
     "candidate 1, line 3: expected a finite matrix entry (row 2, column 2), found \"1e400\""},
    {"LongTokenIsCut", "7 1 0.5 1 0 0 12345678901234567890123456789012345678901234567890x", 1,
     "candidate 1, line 1: expected a matrix entry (row 2, column 2), found "
     "\"1234567890123456789012345678901234567890...\""},
};

TEST_P(BadCandidateFile, IsRefusedWithOneMessage) {
    write_text(candidates_, GetParam().text);
    CaptureStderr();
    EXPECT_EQ(readfich_R(candidates_.c_str(), results_.c_str(), GetParam().ncand, 2, 30), nullptr);
    // Equality with all of stderr means that exactly one message is printed, with nothing before
    // or after it. The p (2) in the expected texts comes from the argument 2 passed above.
    EXPECT_EQ(GetCapturedStderr(),
              "Error in candidate file [" + candidates_ + "], " + GetParam().where_and_what + "\n");
    EXPECT_EQ(read_text(results_), header());
}

// Without this instantiation the parameterised test would have no cases to run. The lambda names
// each one after its table entry in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, BadCandidateFile, testing::ValuesIn(bad_inputs),
                         [](const testing::TestParamInfo<bad_input> &info) { return info.param.name; });

TEST_F(CandidateFile, DirectoryIsAReadError) {
    CaptureStderr();
    // On Linux a directory can be opened for reading and only the first read fails. The error
    // therefore shows up where the first label is expected, not as a file that cannot be opened.
    EXPECT_EQ(readfich_R(dir_.c_str(), results_.c_str(), 1, 2, 30), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Error in candidate file [" + dir_ +
                                       "], candidate 1, line 1: expected the label (an integer), found a "
                                       "read error (Is a directory)\n");
}

// A pipe has no size to bound ntps: a corrupt count only costs memory for
// the numbers that are really there.
TEST_F(CandidateFile, HugeNtpsFromAPipeEndsAtTheEndOfTheData) {
    const std::string pipe = dir_ + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe waits until the other end is opened too, so writing from the test's own
    // thread would block for ever before the reader was called.
    std::thread writer([&pipe] { write_text(pipe, "7 2000000000 1 2 3"); });
    CaptureStderr();
    EXPECT_EQ(readfich_R(pipe.c_str(), results_.c_str(), 1, 2, 30), nullptr);
    // A thread must be joined before its object is destroyed, or the program is terminated.
    writer.join();
    EXPECT_EQ(GetCapturedStderr(), "Error in candidate file [" + pipe +
                                       "], candidate 1, line 1: expected a sampling time (4 of 2000000000), "
                                       "found end of file; the file ends inside candidate 1: is it cut short, "
                                       "or is p (2) larger than the order of its matrices?\n");
}

TEST_F(CandidateFile, NtpsThatExactlyFillsTheFileIsRead) {
    // After the count 3 there are 14 bytes, a blank and a digit for each of seven numbers: three
    // times and four matrix entries. The size check must accept this exact fit; the same bytes
    // with a count of 4 are refused in NtpsOneMoreThanTheFileHolds. N equals ntps, so 4, 6 and 7
    // stay unscaled and 5 is dropped.
    write_text(candidates_, "7 3 1 2 3 4 5 6 7");
    CandidateArray cands{readfich_R(candidates_.c_str(), results_.c_str(), 1, 2, 3), 1};
    expect_candidates(cands.records, 2, {{{1, 2, 3}, {4, 6, 7}}});
}

// Several thousand realistic candidates, read through chunks of many sizes,
// so that tokens straddle chunk boundaries everywhere.
TEST_F(CandidateFile, ChunkSizeDoesNotChangeTheCandidates) {
    const int p = 4, N = 36, ncand = 2000;
    // A fixed seed gives the same file on each run, so a failure can be repeated.
    std::mt19937_64 generator(5);
    std::uniform_int_distribution<int> ntps_of(1, 4);
    std::uniform_real_distribution<double> value_of(-1e3, 1e3);
    std::vector<expected_candidate> expected(ncand);
    std::string text;
    char number[40];
    for (int c = 0; c < ncand; ++c) {
        const int ntps = ntps_of(generator);
        // Newline, blank and tab take turns as separators, so line ends fall in different places
        // within the candidates.
        text += std::to_string(c + 1) + (c % 3 == 0 ? "\n" : " ") + std::to_string(ntps) + "\t";
        for (int t = 0; t < ntps; ++t) {
            expected[c].tps.push_back(value_of(generator));
            std::snprintf(number, sizeof number, "%.17g ", expected[c].tps.back());
            text += number;
        }
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < p; ++j) {
                const double v = value_of(generator);
                // For p = 4 the sum is a multiple of 5 at (0,0), (2,3) and (3,2). Hexadecimal
                // numbers thus occur both among the kept entries and in the dropped upper
                // triangle.
                std::snprintf(number, sizeof number, (i + j) % 5 == 0 ? "%a " : "%.17g ", v);
                text += number;
                // Only the lower triangle is expected, scaled with the same order of operations as
                // ScaleMultipliesByNBeforeDividingByNtps demands.
                if (j <= i) expected[c].fisher.push_back(static_cast<double>(N) * v / static_cast<double>(ntps));
            }
            text += '\n';
        }
    }
    write_text(candidates_, text);
    for (std::size_t chunk :
         {std::size_t(1), std::size_t(7), std::size_t(61), std::size_t(4096), std::size_t(1) << 20}) {
        SCOPED_TRACE("chunk size " + std::to_string(chunk));
        // Calls the function under the entry point, because readfich_R has no argument for the
        // chunk size.
        CandidateArray cands{
            fedorov::read_candidate_file(candidates_.c_str(), results_.c_str(), ncand, p, N, chunk), ncand};
        expect_candidates(cands.records, p, expected);
        // One wrong chunk size can fail thousands of comparisons; stopping here keeps the report
        // readable.
        if (HasFailure()) return;
    }
}

}  // namespace
