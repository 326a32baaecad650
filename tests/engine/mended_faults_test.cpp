// The faults mended at the entry, through FedorovInit_R and fedorov_optimise
// alike, on the examples of the repository: N below 1, initial frequencies
// that are not a distribution, singular starts, non-finite matrix entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_run.h"
#include "engine/entry_exchange.h"
#include "engine/problems.h"
#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"

using namespace fedorov_test;

namespace {

const std::string quadratic = FEDOROV_EXAMPLES_DIR "/quadratic/candidates.txt";
const std::string pk = FEDOROV_EXAMPLES_DIR "/pk/candidates.txt";

// The quadratic example with the matrix of one candidate (1-based; 0: every
// candidate) scaled by factor, written as the file reader reads it.
std::string scaled_quadratic(int candidate, double factor) {
    CandidateTable table;
    table.p = 3;
    for (int i = 0; i <= 20; i++) {
        const double x = -1.0 + 0.1 * i;
        std::vector<double> full = outer({1.0, x, x * x});
        if (i + 1 == candidate || candidate == 0)
            for (double &v : full) v *= factor;
        table.add({x}, full);
    }
    return table.file_text();
}

const char *const unable = "Unable to find a new protocol to add \nCould not find a new protocol to add\n";

std::string scale_message(const std::string &det, const char *size, const std::string &entries,
                          const std::string &factor) {
    return "The determinants of the designs are about " + det +
           ", beyond the range of a double: the candidates' matrices are too " + size +
           " (their diagonal entries are about " + entries +
           " for p = 3). Multiply every matrix by a common factor near " + factor + ", which changes no design\n";
}

struct Start {
    const char *name;
    std::string candidates;  // a path, or the text of a file when it starts with a digit
    int ncand, p, N;
    std::vector<int> start;
    std::vector<double> freq;
    int status;            // what both doors return
    std::string messages;  // what both doors write (after "Invalid argument: " for -300)
};

void PrintTo(const Start &start, std::ostream *out) { *out << start.name; }

const Start starts[] = {
    // Before: status 2 with x = -1 at 2/3 and x = 1 at 1/3.
    {"NegativeN",
     quadratic,
     21,
     3,
     -30,
     {5, 8, 15},
     {0.2, 0.3, 0.5},
     FEDOROV_BAD_ARGUMENT,
     "N (number of samples) is -30; it must be at least 1.\n"},
    // Before: -10 after 102 messages.
    {"ZeroN",
     quadratic,
     21,
     3,
     0,
     {5, 8, 15},
     {0.2, 0.3, 0.5},
     FEDOROV_BAD_ARGUMENT,
     "N (number of samples) is 0; it must be at least 1.\n"},
    // Before: the iteration cap, frequencies summing to 0.937.
    {"FrequenciesSummingToHalf",
     quadratic,
     21,
     3,
     30,
     {5, 8, 15},
     {0.1, 0.15, 0.25},
     FEDOROV_BAD_ARGUMENT,
     "the 3 initial frequencies (%s) sum to 0.5; they must sum to 1 within 1e-06.\n"},
    {"NegativeFrequency",
     quadratic,
     21,
     3,
     30,
     {5, 8, 15},
     {1.2, -0.2, 0.0},
     FEDOROV_BAD_ARGUMENT,
     "%s[1] (initial frequency) is -0.2; it must be finite and not negative.\n"},
    {"InfiniteFrequency",
     quadratic,
     21,
     3,
     30,
     {5, 8, 15},
     {0.5, -INFINITY, 0.5},
     FEDOROV_BAD_ARGUMENT,
     "%s[1] (initial frequency) is -inf; it must be finite and not negative.\n"},
    // Before: status 100 with one protocol and det -1.5e-27 (a nudged pivot).
    {"OnePointOfThree", quadratic, 21, 3, 30, {1}, {1.0}, FEDOROV_NO_ADDITION, unable},
    // Before: status 1 with det 0.
    {"TheLastPointAlone", quadratic, 21, 3, 30, {21}, {1.0}, FEDOROV_NO_ADDITION, unable},
    // Before: status 1, three protocols at 0.3889 each.
    {"TwoPointsOfThree", quadratic, 21, 3, 30, {1, 11}, {0.5, 0.5}, FEDOROV_NO_ADDITION, unable},
    // Before: status 0, DET -2.85e-40, EFF -nan: two sampling times carry
    // rank 5 of 8.
    {"OnePkCandidateOfRankFive", pk, 375, 8, 1200, {1}, {1.0}, FEDOROV_NO_ADDITION, unable},
    // Finite entries whose scaled sum overflows: an infinite determinant.
    {"EntriesNear1e308", scaled_quadratic(21, 1e308), 21, 3, 30, {1, 11, 21}, {}, FEDOROV_NO_ADDITION, unable},
    // The optimal design itself, on matrices whose determinants lie beyond a
    // double: the failure says why. The mean diagonal entries are 30, 11 and
    // 7.1 times the factor (30 / 21 times the sums of 1, x^2 and x^4 over the
    // 21 points), so the determinants are about 2300 times its cube.
    {"EveryMatrixNear1e200",
     scaled_quadratic(0, 1e200),
     21,
     3,
     30,
     {1, 11, 21},
     {},
     FEDOROV_NO_ADDITION,
     std::string(unable) + scale_message("1e+603", "large", "1e+201", "1e-201")},
    {"EveryMatrixNear1eMinus200",
     scaled_quadratic(0, 1e-200),
     21,
     3,
     30,
     {1, 11, 21},
     {},
     FEDOROV_NO_ADDITION,
     std::string(unable) + scale_message("1e-597", "small", "1e-199", "1e+199")},
};

class MendedStart : public testing::TestWithParam<Start> {};

std::string with_name(std::string message, const char *name) {
    const std::size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, name);
    return message;
}

TEST_P(MendedStart, BothDoorsRefuseIt) {
    const Start &s = GetParam();
    ScratchFile written("mended_candidates.txt");
    std::string path = s.candidates;
    if (!s.candidates.empty() && s.candidates[0] >= '0' && s.candidates[0] <= '9') {
        std::ofstream(written.path(), std::ios::binary) << s.candidates;
        path = written.path();
    }
    std::vector<double> freq = s.freq;
    if (freq.empty()) freq.assign(s.start.size(), 1.0 / static_cast<double>(s.start.size()));
    std::vector<int> protinit = {static_cast<int>(s.start.size())};
    protinit.insert(protinit.end(), s.start.begin(), s.start.end());

    ScratchFile host_results("mended_host_results.txt");
    HostCall host(path, host_results.path(), s.ncand, s.p, s.N, protinit, freq, 4);
    const std::string host_messages = host.run();
    EXPECT_EQ(host.errcode, s.status);
    EXPECT_TRUE(host.outputs_untouched());

    if (s.status == FEDOROV_BAD_ARGUMENT) {
        // Refused before any file is touched.
        EXPECT_EQ(host_results.contents(), "");
        const std::string host_message =
            s.N < 1 ? "dims[2] (number of samples N) is " + std::to_string(s.N) + "; it must be at least 1.\n"
                    : with_name(s.messages, "freqprot");
        EXPECT_EQ(host_messages, "Invalid argument: " + host_message);
        fedorov_candidates *set = nullptr;
        testing::internal::CaptureStderr();
        const int read = fedorov_candidates_read(path.c_str(), 0, s.p, s.N, 1, &set);
        const std::string read_messages = testing::internal::GetCapturedStderr();
        CandidateSetPtr owned(set);
        if (s.N < 1) {
            EXPECT_EQ(read, FEDOROV_BAD_ARGUMENT);
            EXPECT_EQ(read_messages, "Invalid argument: fedorov_candidates_read: " + s.messages);
            return;
        }
        ASSERT_EQ(read, FEDOROV_OK);
        const EngineRun run = optimise(set, s.start, s.freq, nullptr);
        EXPECT_EQ(run.status, FEDOROV_BAD_ARGUMENT);
        EXPECT_FALSE(run.design);
        EXPECT_EQ(run.messages, "Invalid argument: " + with_name(s.messages, "fedorov_optimise: options->freq"));
        return;
    }

    // A singular start: the initial record, then the singular-design failure.
    EXPECT_EQ(host_messages, s.messages);
    const std::string host_file = host_results.contents();
    EXPECT_NE(host_file.find("INITIALISATION"), std::string::npos);
    EXPECT_EQ(host_file.find("ITERATION"), std::string::npos);
    CandidateSetPtr set = read_set(path, s.ncand, s.p, s.N);
    ASSERT_TRUE(set);
    ScratchFile engine_results("mended_engine_results.txt");
    const EngineRun run = optimise(set.get(), s.start, s.freq, engine_results.path());
    EXPECT_EQ(run.status, s.status);
    EXPECT_EQ(run.messages, s.messages);
    ASSERT_TRUE(run.design);
    EXPECT_EQ(run.design->nprot, 0);
    EXPECT_EQ(run.design->nhistory, 1);
    EXPECT_EQ(engine_results.contents().substr(engine_results.contents().find('\n')),
              host_file.substr(host_file.find('\n')));
}

INSTANTIATE_TEST_SUITE_P(Examples, MendedStart, testing::ValuesIn(starts),
                         [](const testing::TestParamInfo<Start> &info) { return std::string(info.param.name); });

// The greedy start on the same matrices says why it finds no start.
TEST(MendedStart, GreedyStartNamesAScaleBeyondADouble) {
    for (const double factor : {1e200, 1e-200}) {
        ScratchFile file("scaled_candidates.txt");
        std::ofstream(file.path(), std::ios::binary) << scaled_quadratic(0, factor);
        CandidateSetPtr set = read_set(file.path(), 21, 3, 30);
        ASSERT_TRUE(set);
        int chosen[6], count = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_greedy_start(set.get(), chosen, &count), FEDOROV_NO_ADDITION);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count, 0);
        EXPECT_EQ(messages, factor > 1 ? scale_message("1e+603", "large", "1e+201", "1e-201")
                                       : scale_message("1e-597", "small", "1e-199", "1e+199"));
    }
}

// p = 0 can only end in the frequency optimisation's drift: the entry point
// refuses it before any file is touched, as the other dimensions.
TEST(MendedEntry, ZeroParametersAreABadArgument) {
    ScratchFile results("zero_p_results.txt");
    HostCall host(quadratic, results.path(), 21, 0, 30, {0}, {}, 1);
    EXPECT_EQ(host.run(),
              "Invalid argument: dims[1] (number of parameters) is 0; a design needs at least 1 "
              "parameter.\n");
    EXPECT_EQ(host.errcode, FEDOROV_BAD_ARGUMENT);
    EXPECT_TRUE(host.outputs_untouched());
    EXPECT_FALSE(std::ifstream(results.path()).good());
}

// A design with denormal information: whatever the run does, it never
// reports success with a determinant that is not positive and finite.
TEST(MendedStart, DenormalEntriesNeverGiveASuccessWithABadDeterminant) {
    ScratchFile file("denormal_candidates.txt");
    std::ofstream(file.path(), std::ios::binary) << scaled_quadratic(11, 1e-310);
    CandidateSetPtr set = read_set(file.path(), 21, 3, 30);
    ASSERT_TRUE(set);
    for (const std::vector<int> &start : {std::vector<int>{11}, std::vector<int>{1, 11, 21}}) {
        const EngineRun run = optimise(set.get(), start, {}, nullptr);
        if (run.status == FEDOROV_OK) {
            EXPECT_GT(run.design->det, 0.0);
            EXPECT_TRUE(std::isfinite(run.design->det));
        } else {
            EXPECT_EQ(run.status, FEDOROV_NO_ADDITION) << run.messages;
        }
    }
}

// Three candidates (p = 2) on which the frequency optimisation loses the
// sum of the frequencies: from candidate 2 alone it adds candidate 3 and
// ends with 0.709877 + 0.567901 = 23/18. Both doors end with -100 after the
// iteration's record instead of reporting that design as a success.
TEST(MendedRun, FrequenciesThatNoLongerSumToOneAreNoSuccess) {
    ScratchFile file("drift_candidates.txt"), host_results("drift_host_results.txt");
    std::ofstream(file.path(), std::ios::binary)
        << "0 12 0 22 4 82 2 0 0 3 2 2 0 0 3 3 1 4\n8 5 12 2 0 0 3 3 1 4 8\n5 1 2 2 0 0 0\n";
    const std::string drifted = "The frequencies of the design sum to 1.27777";
    const std::string closing = "Convergence problem in the frequency optimisation step\n";

    HostCall host(file.path(), host_results.path(), 3, 2, 30, {1, 2}, {1.0}, 1);
    const std::string host_messages = host.run();
    EXPECT_EQ(host.errcode, FEDOROV_NO_CONVERGENCE);
    EXPECT_TRUE(host.outputs_untouched());
    EXPECT_NE(host_messages.find(drifted), std::string::npos) << host_messages;
    EXPECT_EQ(host_messages.substr(host_messages.size() - closing.size()), closing);
    EXPECT_NE(host_results.contents().find("ITERATION  0"), std::string::npos);

    CandidateSetPtr set = read_set(file.path(), 3, 2, 30);
    ASSERT_TRUE(set);
    const EngineRun run = optimise(set.get(), {2}, {1.0}, nullptr);
    EXPECT_EQ(run.status, FEDOROV_NO_CONVERGENCE);
    EXPECT_EQ(run.messages, host_messages);
}

// Non-finite matrix entries: refused by the file reader (through the entry
// point too) and by the memory door, each naming the candidate.
TEST(MendedReader, NonFiniteMatrixEntriesAreRefused) {
    ScratchFile file("nonfinite_candidates.txt"), results("nonfinite_results.txt");
    std::ofstream(file.path(), std::ios::binary) << "1 1 0.5\n1 0\n0 1\n2 2 inf nan\n1 0\n0 inf\n";
    const std::string message = "Error in candidate file [" + std::string(file.path()) +
                                "], candidate 2, line 6: expected a finite matrix entry (row 2, column 2), "
                                "found \"inf\"\n";
    HostCall host(file.path(), results.path(), 2, 2, 10, {1, 1}, {1.0}, 2);
    EXPECT_EQ(host.run(), message + "Check file names.\n");
    EXPECT_EQ(host.errcode, FEDOROV_FILE_ERROR);
    fedorov_candidates *set = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_candidates_read(file.path(), 0, 2, 10, 1, &set), FEDOROV_FILE_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(set, nullptr);

    // Sampling times may be anything; the upper triangle is not kept.
    const int ntps[2] = {1, 2};
    const double times[3] = {0.5, INFINITY, NAN};
    const double fisher[8] = {1, INFINITY, 0, 1, 1, 0, NAN, 1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_candidates_from_memory(2, 2, 10, ntps, times, fisher, &set), FEDOROV_BAD_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid argument: fedorov_candidates_from_memory: candidate 2: matrix entry (row 2, column 1) is "
              "nan; it must be finite.\n");
    EXPECT_EQ(set, nullptr);
    const double upper_only[8] = {1, INFINITY, 0, 1, 1, NAN, 0, 1};
    EXPECT_EQ(fedorov_candidates_from_memory(2, 2, 10, ntps, times, upper_only, &set), FEDOROV_OK);
    CandidateSetPtr owned(set);
    EXPECT_TRUE(std::isnan(fedorov_candidates_records(set)[1].tps[1]));
}

}  // namespace

namespace {

// Two candidates of p = 2: -I and -2I per subject (negative definite), or
// matrices with eigenvalues 3 and -1 (indefinite).
const char *const negative_definite = "1 1 0.5 -1 0 0 -1\n2 1 1.5 -2 0 0 -2\n";
const char *const indefinite = "1 1 0.5 1 2 2 1\n2 1 1.5 1 0 0 1\n";

std::string semidefinite_refusal(const std::string &file) {
    return "Error in candidate file [" + file +
           "], candidate 1: the matrix is not positive semi-definite within 1e-08 times its largest entry\n";
}

}  // namespace

// No Fisher information matrix is negative definite or indefinite: every
// route to a run refuses such a candidate (the R package's arrays too, in
// its own tests), where the file route reported -20 I as a success.
TEST(MendedReader, MatricesThatAreNotSemidefiniteAreRefusedByEveryRoute) {
    for (const char *text : {negative_definite, indefinite}) {
        ScratchFile file("not_semidefinite.txt"), results("not_semidefinite_results.txt");
        std::ofstream(file.path(), std::ios::binary) << text;
        const std::string refusal = semidefinite_refusal(file.path());

        HostCall host(file.path(), results.path(), 2, 2, 10, {1, 1}, {1.0}, 1);
        EXPECT_EQ(host.run(), refusal + "Check file names.\n");
        EXPECT_EQ(host.errcode, FEDOROV_FILE_ERROR);
        EXPECT_TRUE(host.outputs_untouched());

        for (int threads : {1, 3}) {
            fedorov_candidates *set = nullptr;
            testing::internal::CaptureStderr();
            EXPECT_EQ(fedorov_candidates_read(file.path(), 0, 2, 10, threads, &set), FEDOROV_FILE_ERROR);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal);
            EXPECT_EQ(set, nullptr);
        }

        CandidateTable table;
        table.p = 2;
        std::istringstream numbers(text);
        for (int c = 0; c < 2; c++) {
            double label, ntps, time, a, b, d, e;
            numbers >> label >> ntps >> time >> a >> b >> d >> e;
            table.add({time}, {a, b, d, e});
        }
        fedorov_candidates *raw = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_candidates_from_memory(2, 2, 10, table.ntps.data(), table.times.data(),
                                                 table.fisher.data(), &raw),
                  FEDOROV_BAD_ARGUMENT);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Invalid argument: fedorov_candidates_from_memory: candidate 1: the matrix is not positive "
                  "semi-definite within 1e-08 times its largest entry.\n");
        EXPECT_EQ(raw, nullptr);
    }
}

// A design's Fisher matrix with a positive determinant is not yet an
// information matrix: -20 I (the negative definite pair above, scaled by
// N = 10, from candidate 1) has determinant 400. The entry points' loop
// never ends such a run in success, whatever records it is given (every
// route into a set refuses them before).
TEST(MendedRun, ADesignThatIsNotPositiveDefiniteIsNoSuccess) {
    const Candidates records(2, {{{0.5}, {-10, 0, -10}}, {{1.5}, {-20, 0, -20}}});
    const PROTOC *cands = records.get();
    const int protinit[2] = {1, 1};
    const double freq[1] = {1.0};
    POPROT *pop = initprot(cands, protinit, freq);
    ScratchFile results("not_positive_definite_results.txt");
    fedorov::ResultsFileObserver observer(results.path());
    testing::internal::CaptureStderr();
    const int status = fedorov::run_entry_exchange(cands, pop, 2, observer);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, FEDOROV_NO_ADDITION);
    EXPECT_NE(messages.find("The design's Fisher matrix is not positive definite"), std::string::npos) << messages;
    EXPECT_NE(results.contents().find("DET 4.000000e+02"), std::string::npos) << results.contents();
    POPROT_free(pop);
}

namespace {

void gather_message(void *context, const char *message) { *static_cast<std::string *>(context) += message; }

// A run that, at its initial record, starts the other runs given on
// another thread and waits for them: the first run holds its results file
// all the while.
struct RunDuringARun {
    std::function<void()> others;
    static int at_record(void *context, int iteration, int, double) {
        if (iteration == -1) std::thread(static_cast<RunDuringARun *>(context)->others).join();
        return 0;
    }
};

}  // namespace

// Two runs on one results file at once left a file that matched neither (one
// header, the records interleaved): the second run is refused, whichever
// door it takes, and the first one's file is what it would have been alone.
// A file that is not a regular one (/dev/null) takes any number of runs.
TEST(MendedRun, AResultsFileThatAnotherRunHoldsIsRefused) {
    CandidateSetPtr set = read_set(quadratic, 21, 3, 30);
    ASSERT_TRUE(set);
    ScratchFile alone("held_alone.txt"), held("held_results.txt");
    ASSERT_EQ(optimise(set.get(), {1, 2, 3}, {}, alone.path()).status, 0);

    std::string second_messages;
    int second_engine = 1, second_host = 1, beside_null = 1;
    RunDuringARun during{[&] {
        fedorov_options options;
        fedorov_options_init(&options);
        options.results_file = held.path();
        options.message_handler = gather_message;
        options.message_context = &second_messages;
        fedorov_design *design = nullptr;
        second_engine = fedorov_optimise(set.get(), &options, &design);
        fedorov_design_free(design);
        fedorov_set_message_handler(gather_message, &second_messages);
        HostCall host(quadratic, held.path(), 21, 3, 30, {3, 1, 2, 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 1);
        char *names[2] = {host.files[0].data(), host.files[1].data()};
        FedorovInit_R(names, host.dims, &host.nprot, host.numprot.data(), host.propsubj.data(),
                      host.ntpsprot.data(), host.tpsprot.data(), host.fisherpop.data(), &host.errcode,
                      host.protinit.data(), host.freqprot.data());
        fedorov_set_message_handler(nullptr, nullptr);
        second_host = host.errcode;
        options.results_file = "/dev/null";
        options.message_handler = nullptr;
        beside_null = fedorov_optimise(set.get(), &options, &design);
        fedorov_design_free(design);
    }};
    fedorov_options options;
    fedorov_options_init(&options);
    const int start[3] = {1, 2, 3};
    options.ninit = 3;
    options.init = start;
    options.results_file = held.path();
    options.progress = RunDuringARun::at_record;
    options.progress_context = &during;
    fedorov_design *design = nullptr;
    EXPECT_EQ(fedorov_optimise(set.get(), &options, &design), 0);
    fedorov_design_free(design);

    EXPECT_EQ(second_engine, FEDOROV_FILE_ERROR);
    EXPECT_EQ(second_host, FEDOROV_FILE_ERROR);
    const std::string refusal = "Results file [" + std::string(held.path()) +
                                "] is in use by another run: it is not overwritten; give each run its own results "
                                "file\n";
    EXPECT_EQ(second_messages, refusal + refusal + "Check file names.\n");
    EXPECT_EQ(beside_null, 0);
    // The header names the file itself: alone's name is replaced by held's.
    std::string expected = alone.contents();
    expected.replace(expected.find(alone.path()), std::string(alone.path()).size(), held.path());
    EXPECT_EQ(held.contents(), expected);
    // Once the run has ended, the file is free.
    EXPECT_EQ(optimise(set.get(), {1, 2, 3}, {}, held.path()).status, 0);
}

namespace {

// Three well-conditioned candidates of order p (diagonal entries near 1,
// small off-diagonal ones), each of full rank.
CandidateSetPtr full_rank_set(int p) {
    CandidateTable table;
    table.p = p;
    for (int c = 0; c < 3; c++) {
        std::vector<double> full(static_cast<size_t>(p) * p, 0.0);
        for (int i = 0; i < p; i++)
            for (int j = 0; j <= i; j++)
                full[i * p + j] = full[j * p + i] = i == j ? 1.0 + 0.01 * c : 1e-3 * std::sin(i + 2.0 * j + c);
        table.add({static_cast<double>(c)}, full);
    }
    fedorov_candidates *set = nullptr;
    EXPECT_EQ(
        fedorov_candidates_from_memory(3, p, 1, table.ntps.data(), table.times.data(), table.fisher.data(), &set),
        FEDOROV_OK);
    return CandidateSetPtr(set);
}

// An interrupt check that says stop at its n-th question, counting them.
struct StopAt {
    int n;
    int asked = 0;
    static int check(void *context) {
        StopAt &stop = *static_cast<StopAt *>(context);
        return ++stop.asked >= stop.n ? 1 : 0;
    }
};

int never_reached(void *, int, int, double) { return 1; }

}  // namespace

// The progress callback is reached only between records: at p = 300 a
// factorisation alone takes millions of operations, and the greedy start
// many factorisations. The interrupt check is asked inside them: a stop at
// its first question ends the run before its initial record (so within the
// first evaluation of the start), with the record of a stopped run; and the
// greedy start is stopped the same way.
TEST(MendedRun, TheInterruptCheckIsAskedInsideTheLongSteps) {
    CandidateSetPtr set = full_rank_set(300);
    ASSERT_TRUE(set);
    StopAt stop{1};
    fedorov_options options;
    fedorov_options_init(&options);
    const int start[1] = {1};
    options.ninit = 1;
    options.init = start;
    options.progress = never_reached;
    options.interrupt = StopAt::check;
    options.interrupt_context = &stop;
    fedorov_design *design = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_optimise(set.get(), &options, &design), FEDOROV_INTERRUPTED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Optimisation interrupted within a step, as the host asked\n");
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->status, FEDOROV_INTERRUPTED);
    EXPECT_EQ(design->nhistory, 0);
    EXPECT_EQ(design->nprot, 0);
    EXPECT_EQ(stop.asked, 1);
    fedorov_design_free(design);

    // Not stopped, the same run asks many times and ends as without a check.
    StopAt never{1 << 30};
    options.interrupt_context = &never;
    options.progress = nullptr;
    ASSERT_EQ(fedorov_optimise(set.get(), &options, &design), FEDOROV_OK);
    EXPECT_GT(never.asked, 10);
    fedorov_design *unchecked = nullptr;
    options.interrupt = nullptr;
    ASSERT_EQ(fedorov_optimise(set.get(), &options, &unchecked), FEDOROV_OK);
    EXPECT_EQ(design->nprot, unchecked->nprot);
    EXPECT_EQ(design->det, unchecked->det);
    fedorov_design_free(design);
    fedorov_design_free(unchecked);

    StopAt greedy{1};
    options.ninit = 0;
    options.init = nullptr;
    options.interrupt = StopAt::check;
    options.interrupt_context = &greedy;
    int chosen[300 * 301 / 2], count = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_greedy_start_with_options(set.get(), &options, chosen, &count), FEDOROV_INTERRUPTED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Optimisation interrupted within a step, as the host asked\n");
    EXPECT_EQ(count, 0);
    // Without a check it is fedorov_greedy_start.
    int plain[300 * 301 / 2], plain_count = -1;
    options.interrupt = nullptr;
    ASSERT_EQ(fedorov_greedy_start_with_options(set.get(), &options, chosen, &count), FEDOROV_OK);
    ASSERT_EQ(fedorov_greedy_start(set.get(), plain, &plain_count), FEDOROV_OK);
    ASSERT_EQ(count, plain_count);
    EXPECT_TRUE(std::equal(chosen, chosen + count, plain));
}

// From p = 1000 a run takes minutes (18 s an iteration at p = 1000, 150 s
// at p = 2000, on one thread of the development machine): the host hears so
// before it waits.
TEST(MendedRun, ARunOfALargePIsAnnounced) {
    for (const int p : {999, 1000}) {
        CandidateSetPtr set = full_rank_set(p);
        ASSERT_TRUE(set);
        StopAt stop{1};
        fedorov_options options;
        fedorov_options_init(&options);
        const int start[1] = {1};
        options.ninit = 1;
        options.init = start;
        options.interrupt = StopAt::check;
        options.interrupt_context = &stop;
        fedorov_design *design = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_optimise(set.get(), &options, &design), FEDOROV_INTERRUPTED);
        const std::string messages = testing::internal::GetCapturedStderr();
        fedorov_design_free(design);
        const std::string warning =
            "A large problem: p = 1000. Every evaluation of a design factors and inverts a "
            "1000 x 1000 matrix (about 2.0e+09 operations) and an iteration makes many, so "
            "the run may take minutes\n";
        EXPECT_EQ(messages.rfind(warning, 0) == 0, p == 1000) << messages;
    }
}
