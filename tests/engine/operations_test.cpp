// The engine's operations on their own: reading with a count of 0, the
// progress callback and its interruption, the greedy start and the
// certificate, and the options that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_run.h"
#include "engine/problems.h"
#include "exchange/design_fixture.h"
#include "fedorov.h"

using namespace fedorov_test;

namespace {

// FEDOROV_EXAMPLES_DIR has to expand to a string literal, since the path is made by joining
// adjacent literals at compile time.
const std::string quadratic = FEDOROV_EXAMPLES_DIR "/quadratic/candidates.txt";
const std::string pk = FEDOROV_EXAMPLES_DIR "/pk/candidates.txt";

// What one read left behind: its return code, the set it made (empty after a failed read) and the
// text it wrote to stderr. The pointer owns the set, so a test need not free it, even when an
// ASSERT returns early.
struct ReadOutcome {
    int status;
    CandidateSetPtr set;
    std::string messages;
};

// Writes the text to the scratch file and reads it back with p = 2 and N = 10. The stream is a
// temporary, so it is flushed and closed at the end of its statement, before the reader opens the
// file. Binary mode keeps the newlines as given, on which the line numbers in the error messages
// depend. Capture starts just before the call, so the messages are those of this read.
ReadOutcome read_text(const ScratchFile &file, const std::string &text, int ncand) {
    std::ofstream(file.path(), std::ios::binary) << text;
    fedorov_candidates *set = nullptr;
    testing::internal::CaptureStderr();
    const int status = fedorov_candidates_read(file.path(), ncand, 2, 10, 1, &set);
    return {status, CandidateSetPtr(set), testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(CandidatesRead, CountZeroReadsEveryWholeCandidateAndNothingElse) {
    ScratchFile file("count_candidates.txt");
    // Two candidates of p = 2. Each is a line of label, number of sampling times and the times,
    // then two matrix rows: the second has label 2, two times (1 and 2) and the matrix 4 0 / 0 4.
    const std::string two = "1 1 0.5\n1 0\n0 1\n2 2 1 2\n4 0\n0 4\n";
    // The blank lines and the tab after the last matrix must not be taken for the start of a third
    // candidate.
    ReadOutcome all = read_text(file, two + "\n \t\n", 0);
    ASSERT_EQ(all.status, FEDOROV_OK) << all.messages;
    EXPECT_EQ(all.messages, "");
    EXPECT_EQ(fedorov_candidates_count(all.set.get()), 2);
    EXPECT_EQ(fedorov_candidates_npar(all.set.get()), 2);
    EXPECT_EQ(fedorov_candidates_samples(all.set.get()), 10);
    EXPECT_EQ(fedorov_candidates_largest_ntps(all.set.get()), 2);
    // 4 * 10 / 2, the reader's N * v / ntps.
    EXPECT_EQ(fedorov_candidates_records(all.set.get())[1].fisher[2], 20.0);

    // With a count of 1 the reader stops after the first candidate, and the second one left in the
    // file is no error.
    ReadOutcome one = read_text(file, two, 1);
    ASSERT_EQ(one.status, FEDOROV_OK);
    EXPECT_EQ(fedorov_candidates_count(one.set.get()), 1);

    const std::string where = "Error in candidate file [" + std::string(file.path()) + "], ";
    const struct {
        const char *text;
        std::string message;
    } faults[] = {
        {"1 1 0.5\n1 0\n0 1\n2 1 1\n4 0\n0            ",
         "candidate 2, line 6: expected a matrix entry (row 2, column 2), found "
         "end of file; the file ends inside candidate 2: is it cut short, or is p (2) larger than the order of "
         "its matrices?"},
        {"", "candidate 1, line 1: expected the label (an integer), found end of file"},
        {"1 1 0.5\n1 0\n0 1\n2",
         "candidate 2, line 4: expected the number of sampling times (an integer), found end "
         "of file; the file ends inside candidate 2: is it cut short, or is p (2) larger than the order of its "
         "matrices?"},
    };
    for (const auto &fault : faults) {
        ReadOutcome bad = read_text(file, fault.text, 0);
        EXPECT_EQ(bad.status, FEDOROV_FILE_ERROR);
        EXPECT_FALSE(bad.set);
        EXPECT_EQ(bad.messages, where + fault.message + "\n");
    }
}

namespace {

// Collects what the callback receives, one entry per call in each vector, so that equal positions
// belong to the same record. The default stop_after lies far above the iterations these runs need,
// and so lets a run finish.
struct Progress {
    std::vector<int> iterations, nprot;
    std::vector<double> det;
    int stop_after = 1000;  // the iteration whose call asks to stop
};

// The context is the Progress object passed through the options as a void pointer. A return of 1
// asks the engine to stop and 0 lets it go on; the current record is stored first, so the record
// at which the run stops is in the lists too.
int record_progress(void *context, int iteration, int nprot, double det) {
    Progress &progress = *static_cast<Progress *>(context);
    progress.iterations.push_back(iteration);
    progress.nprot.push_back(nprot);
    progress.det.push_back(det);
    return iteration >= progress.stop_after ? 1 : 0;
}

// Runs the optimiser from a fixed start of three candidates whose weights sum to 1, with
// record_progress attached. The options hold bare pointers to start, freq and progress, which
// therefore have to live until fedorov_optimise returns. The design is taken over whatever the
// status, because an interrupted run hands one back as well.
EngineRun run_with_progress(const fedorov_candidates *set, Progress &progress, const char *results) {
    const int start[3] = {5, 8, 15};
    const double freq[3] = {0.2, 0.3, 0.5};
    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = 3;
    options.init = start;
    options.freq = freq;
    options.results_file = results;
    options.progress = record_progress;
    options.progress_context = &progress;
    EngineRun run;
    fedorov_design *design = nullptr;
    testing::internal::CaptureStderr();
    run.status = fedorov_optimise(set, &options, &design);
    run.messages = testing::internal::GetCapturedStderr();
    run.design.reset(design);
    return run;
}

}  // namespace

TEST(Progress, TheCallbackSeesEveryRecordAndCanStopTheRun) {
    CandidateSetPtr set = read_set(quadratic, 21, 3, 30);
    ASSERT_TRUE(set);
    Progress all;
    const EngineRun full = run_with_progress(set.get(), all, nullptr);
    ASSERT_EQ(full.status, FEDOROV_OK);
    const fedorov_design &d = *full.design;
    ASSERT_EQ(d.iterations, 4);  // as FedorovInit_R on the same start (README)
    // Iteration -1 is the initial record, made before the loop. Four iterations, 0 to 3, thus give
    // five calls.
    EXPECT_EQ(all.iterations, (std::vector<int>{-1, 0, 1, 2, 3}));
    // Compared without a tolerance: the callback has to be given the very numbers that the history
    // keeps.
    EXPECT_EQ(all.nprot, std::vector<int>(d.history_nprot, d.history_nprot + d.nhistory));
    EXPECT_EQ(all.det, std::vector<double>(d.history_det, d.history_det + d.nhistory));
    // The optimum 30^3 * 4/27 (README of the example), to the loop's 1e-6
    // relative tolerance.
    EXPECT_NEAR(d.det, 4000.0, 4000.0 * 1e-5);

    // Stopping after the record of iteration 1: two iterations' records on
    // disk, no design, the history so far.
    ScratchFile results("interrupted_results.txt");
    Progress stopped;
    stopped.stop_after = 1;
    const EngineRun interrupted = run_with_progress(set.get(), stopped, results.path());
    EXPECT_EQ(interrupted.status, FEDOROV_INTERRUPTED);
    EXPECT_EQ(interrupted.messages, "Optimisation interrupted after iteration 1, as the host asked\n");
    ASSERT_TRUE(interrupted.design);
    EXPECT_EQ(interrupted.design->status, FEDOROV_INTERRUPTED);
    EXPECT_EQ(interrupted.design->nprot, 0);
    // Three records: the initial one and those of iterations 0 and 1. The history outlives the
    // interruption although nprot is 0.
    EXPECT_EQ(interrupted.design->nhistory, 3);
    EXPECT_EQ(stopped.iterations, (std::vector<int>{-1, 0, 1}));
    const std::string text = results.contents();
    // The blank after the number is part of the search, so that 1 does not also match a number
    // such as 10.
    EXPECT_NE(text.find("ITERATION  1 "), std::string::npos);
    EXPECT_EQ(text.find("ITERATION  2 "), std::string::npos);

    // Stopping at once: only the initial record.
    Progress at_once;
    // The first call comes with iteration -1, and -1 >= -1 already asks to stop.
    at_once.stop_after = -1;
    const EngineRun first = run_with_progress(set.get(), at_once, nullptr);
    EXPECT_EQ(first.status, FEDOROV_INTERRUPTED);
    EXPECT_EQ(first.messages, "Optimisation interrupted after the initial record, as the host asked\n");
    EXPECT_EQ(first.design->nhistory, 1);
}

TEST(GreedyStartAndCertificate, TheProgramsFiguresOnThePkExample) {
    // The figures the fedorov program printed for examples/pk with its own
    // greedy start and certificate (examples/pk/README.md).
    CandidateSetPtr set = read_set(pk, 375, 8, 1200);
    ASSERT_TRUE(set);
    // Room for the largest start, p(p+1)/2 = 8 * 9 / 2 = 36 candidates. Here a single one is
    // enough for a nonsingular matrix.
    std::vector<int> start(36);
    int count = 0;
    ASSERT_EQ(fedorov_greedy_start(set.get(), start.data(), &count), FEDOROV_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(start[0], 239);

    // An empty start makes the optimiser build the greedy one itself, so this run sets out from
    // candidate 239 found above.
    const EngineRun run = optimise(set.get(), {}, {}, nullptr);
    ASSERT_EQ(run.status, FEDOROV_OK);
    const fedorov_design &d = *run.design;
    EXPECT_EQ(d.iterations, 2);
    ASSERT_EQ(d.nprot, 2);
    EXPECT_EQ(d.candidates[0], 239);
    EXPECT_EQ(d.candidates[1], 218);
    // The tolerances are half a unit in the last printed digit: six decimals for the frequency,
    // three for the subjects.
    EXPECT_NEAR(d.frequencies[0], 0.473310, 5e-7);
    EXPECT_NEAR(d.subjects[0], 141.993, 5e-4);

    std::vector<double> variance(375);
    fedorov_certificate c;
    ASSERT_EQ(fedorov_certificate_compute(set.get(), d.nprot, d.candidates, d.frequencies, 1, variance.data(), &c),
              FEDOROV_OK);
    // The determinant is of order 1e27, so the ratio is tested, which makes the tolerance a
    // relative one.
    EXPECT_NEAR(c.det / 2.2820724301e+27, 1.0, 1e-10);
    EXPECT_EQ(c.argmax, 239);
    EXPECT_NEAR(c.variance_ratio, 1.00009809, 5e-9);
    EXPECT_NEAR(c.efficiency_bound, 0.99990192, 5e-9);
    // Candidate numbers count from 1 and the variance array from 0: candidate 239 is
    // variance[238].
    EXPECT_EQ(c.max_variance, variance[238]);
    // The bound is p / max d with p = 8, and the ratio is its inverse: 1 / 1.00009809 =
    // 0.99990192. Exact equality holds as long as the engine forms the same single quotient.
    EXPECT_EQ(c.efficiency_bound, 8 / c.max_variance);
}

TEST(GreedyStartAndCertificate, QuadraticVarianceFunctionAndSingularDesigns) {
    CandidateSetPtr set = read_set(quadratic, 21, 3, 30);
    ASSERT_TRUE(set);
    // At -1, 0, 1 with a third each, d(x) = 3 - 9x^2/2 + 9x^4/2 (README of
    // the example): 3 at the support, 2.15625 at x = 0.5.
    const int support[3] = {1, 11, 21};
    const double thirds[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    std::vector<double> variance(21);
    fedorov_certificate c;
    ASSERT_EQ(fedorov_certificate_compute(set.get(), 3, support, thirds, 0, variance.data(), &c), FEDOROV_OK);
    EXPECT_NEAR(variance[15], 2.15625, 1e-12);
    EXPECT_NEAR(c.max_variance, 3.0, 1e-12);
    EXPECT_NEAR(c.efficiency_bound, 1.0, 1e-12);
    // 30^3 * 4/27 = 4000, the optimum. The design is optimal, so max d equals p = 3 and the bound
    // is 3 / 3 = 1.
    EXPECT_NEAR(c.det, 4000.0, 1e-9);

    // Two support points cannot determine three parameters, so the information matrix is singular.
    // That is reported as FEDOROV_NO_ADDITION, whereas the malformed calls after it give
    // FEDOROV_BAD_ARGUMENT.
    const int two[2] = {1, 11};
    const int outside[1] = {22};
    const double infinite[3] = {1.0 / 3, INFINITY, 1.0 / 3};
    // One capture spans all four calls, so the expected text also fixes the order of the messages;
    // moving a call means moving its line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_certificate_compute(set.get(), 2, two, thirds, 1, nullptr, &c), FEDOROV_NO_ADDITION);
    EXPECT_EQ(fedorov_certificate_compute(set.get(), 1, outside, thirds, 1, nullptr, &c), FEDOROV_BAD_ARGUMENT);
    EXPECT_EQ(fedorov_certificate_compute(set.get(), 0, two, thirds, 1, nullptr, &c), FEDOROV_BAD_ARGUMENT);
    EXPECT_EQ(fedorov_certificate_compute(set.get(), 3, support, infinite, 1, nullptr, &c), FEDOROV_BAD_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fedorov_certificate_compute: the design's Fisher matrix is singular: no certificate\n"
              "Invalid argument: fedorov_certificate_compute: candidates[0] is 22; it must be from 1 to 21.\n"
              "Invalid argument: fedorov_certificate_compute: nprot is 0; it must be at least 1.\n"
              "Invalid argument: fedorov_certificate_compute: frequencies[1] is inf; it must be finite.\n");

    // No candidate informs the second parameter: no greedy start.
    const int ntps[2] = {1, 1};
    const double times[2] = {0, 1};
    // Full p x p matrices one after the other, not triangles: 1 0 / 0 0 and 2 0 / 0 0. The second
    // diagonal entry is 0 in both, so no weighting of the two can be nonsingular.
    const double fisher[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    fedorov_candidates *flat = nullptr;
    ASSERT_EQ(fedorov_candidates_from_memory(2, 2, 1, ntps, times, fisher, &flat), FEDOROV_OK);
    CandidateSetPtr owned(flat);
    // The count begins at -1 so that the 0 expected later must have been written by the call.
    int chosen[3], count = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_greedy_start(flat, chosen, &count), FEDOROV_NO_ADDITION);
    const std::string greedy_messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 0);
    const EngineRun run = optimise(flat, {}, {}, nullptr);
    EXPECT_EQ(run.status, FEDOROV_NO_ADDITION);
    ASSERT_TRUE(run.design);
    // The greedy start fails before the initial record is made, so the history is empty, but a
    // design object is still returned.
    EXPECT_EQ(run.design->nhistory, 0);
    const std::string message =
        "Greedy start: no candidate carries information on parameter 2: every design is singular\n";
    EXPECT_EQ(greedy_messages, message);
    EXPECT_EQ(run.messages, message);
}

// One parameter: a single candidate (p(p+1)/2 = 1) makes a start, the one
// of largest information, d = F_k / (ridge + ...) being increasing in F_k,
// and of two equal ones the first.
TEST(GreedyStartAndCertificate, OneParameterStartsFromTheFirstLargestCandidate) {
    const int ntps[4] = {1, 1, 1, 1};
    const double times[4] = {0, 1, 2, 3};
    const double fisher[4] = {1, 3, 3, 2};
    fedorov_candidates *made = nullptr;
    ASSERT_EQ(fedorov_candidates_from_memory(4, 1, 1, ntps, times, fisher, &made), FEDOROV_OK);
    CandidateSetPtr set(made);
    // Candidate numbers start at 1, so the 0 in chosen stands for "not written". The largest
    // information, 3, is held by candidates 2 and 3, and the answer must be 2.
    int chosen[1] = {0}, count = -1;
    ASSERT_EQ(fedorov_greedy_start(set.get(), chosen, &count), FEDOROV_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(chosen[0], 2);
}

// Equal maxima of the variance function go to the first candidate, with
// the variance array and without: candidate 22 is a copy of candidate 1
// (x = -1), where a design light at x = -1 has its largest d (bit for bit
// the same at both).
TEST(GreedyStartAndCertificate, TheFirstOfEqualMaximaIsTheArgmax) {
    CandidateTable table;
    table.p = 3;
    // For i = 0 the sum -1.0 + 0.1 * 0 is exactly -1.0, the value given to i = 21, so the two rows
    // are identical in every bit.
    for (int i = 0; i <= 21; i++) {
        const double x = i == 21 ? -1.0 : -1.0 + 0.1 * i;
        table.add({x}, outer({1.0, x, x * x}));
    }
    fedorov_candidates *made = nullptr;
    ASSERT_EQ(fedorov_candidates_from_memory(22, 3, 30, table.ntps.data(), table.times.data(), table.fisher.data(),
                                             &made),
              FEDOROV_OK);
    CandidateSetPtr set(made);
    const int design[3] = {1, 11, 21};
    // With three points for three parameters, d at a support point is 1 / weight: 10 at x = -1 and
    // about 2.22 at x = 0 and x = 1.
    const double weights[3] = {0.1, 0.45, 0.45};
    std::vector<double> variance(22);
    fedorov_certificate with{}, without{};
    // With several threads the work may be split between the two equal maxima, and the first must
    // still win, whatever the number of threads.
    for (int threads : {1, 4}) {
        ASSERT_EQ(fedorov_certificate_compute(set.get(), 3, design, weights, threads, variance.data(), &with),
                  FEDOROV_OK);
        ASSERT_EQ(fedorov_certificate_compute(set.get(), 3, design, weights, threads, nullptr, &without),
                  FEDOROV_OK);
        // An ASSERT, because without an exact tie the checks below would say nothing about how
        // ties are settled.
        ASSERT_EQ(variance[0], variance[21]);
        EXPECT_EQ(with.max_variance, variance[0]);
        EXPECT_EQ(with.argmax, 1);
        EXPECT_EQ(without.argmax, 1);
        EXPECT_EQ(without.max_variance, with.max_variance);
    }
}

// A run that fails after some iterations counts the iteration records it
// made: four directions of p = 2 share the optimum, and the design outgrows
// p(p+1)/2 = 3 protocols (FEDOROV_TOO_MANY) after its records, which the
// results file holds.
TEST(FailedRun, CountsTheIterationRecordsItMade) {
    CandidateSetPtr set = read_set(FEDOROV_TEST_DATA_DIR "/exchange/four_directions.txt", 4, 2, 1);
    ASSERT_TRUE(set);
    ScratchFile results("failed_run_results.txt");
    const EngineRun run = optimise(set.get(), {1, 2, 3}, {}, results.path());
    ASSERT_EQ(run.status, FEDOROV_TOO_MANY);
    ASSERT_TRUE(run.design);
    const std::string file = results.contents();
    int records = 0;
    // Counts the iteration headings in the file; searching on from at + 1 steps past the match
    // just found.
    for (std::size_t at = file.find("ITERATION"); at != std::string::npos; at = file.find("ITERATION", at + 1))
        records++;
    EXPECT_GE(records, 1);
    EXPECT_EQ(run.design->iterations, records);
    EXPECT_EQ(run.design->nhistory, records + 1);  // and the initial record
    EXPECT_EQ(run.design->nprot, 0);
}

// The refinement takes over a run that outgrew p(p+1)/2 protocols: from
// the same start it ends on a D-optimal design of the four directions, whose
// information is the identity over 2 (det 1/4: every direction d(x) = x'x /
// (1/2) = 2 = p at most).
TEST(FailedRun, TheRefinementTakesOverARunThatOutgrewItsProtocols) {
    // The same candidates and start as in the test above, where the run ends with
    // FEDOROV_TOO_MANY; refine = 1 is what turns that into FEDOROV_OK.
    CandidateSetPtr set = read_set(FEDOROV_TEST_DATA_DIR "/exchange/four_directions.txt", 4, 2, 1);
    ASSERT_TRUE(set);
    const int start[3] = {1, 2, 3};
    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = 3;
    options.init = start;
    options.refine = 1;
    fedorov_design *made = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_optimise(set.get(), &options, &made), FEDOROV_OK);
    // The text is dropped, but the capture must be closed before another one can begin.
    testing::internal::GetCapturedStderr();
    // Ownership is taken before the first ASSERT, which would otherwise leak the design by
    // returning.
    DesignPtr design(made);
    ASSERT_TRUE(design);
    EXPECT_EQ(design->status, FEDOROV_OK);
    EXPECT_GE(design->refine_steps, 0);
    EXPECT_NEAR(design->det, 0.25, 1e-12);
    EXPECT_NEAR(design->max_variance, 2.0, 1e-9);
}

TEST(Options, FaultsAreRefusedBeforeAnythingRuns) {
    CandidateSetPtr set = read_set(quadratic, 21, 3, 30);
    ASSERT_TRUE(set);
    // The limit on ninit is p(p+1)/2 = 3 * 4 / 2 = 6. The first case announces 7 candidates while
    // this array has two, so the count has to be refused before init is read.
    const int twice[2] = {4, 4};
    const int outside[1] = {22};
    const struct {
        const char *message;
        int ninit;
        const int *init;
        int threads, refine;
        double tolerance;
    } cases[] = {
        {"ninit (number of initial candidates) is 7; it must be from 0 to 6.", 7, twice, 0, 0, 0},
        {"init lists candidate 4 twice.", 2, twice, 0, 0, 0},
        {"init[0] (initial candidate number) is 22; it must be from 1 to 21.", 1, outside, 0, 0, 0},
        {"init is NULL while ninit is not 0.", 1, nullptr, 0, 0, 0},
        {"threads is negative.", 0, nullptr, -1, 0, 0},
        {"refine must be 0 or 1.", 0, nullptr, 0, 2, 0},
        {"tolerance must be finite and not negative.", 0, nullptr, 0, 0, -1},
    };
    ScratchFile results("refused_results.txt");
    // Each round starts from default options and spoils one setting, so that the message can be
    // traced to that setting alone. A results file is named each time to show that the refusal
    // comes before it is opened.
    for (const auto &c : cases) {
        fedorov_options options;
        fedorov_options_init(&options);
        options.ninit = c.ninit;
        options.init = c.init;
        options.threads = c.threads;
        options.refine = c.refine;
        options.tolerance = c.tolerance;
        options.results_file = results.path();
        // A non-null address that is not a design, used just as a marker: had the pointer started
        // as NULL, the check below would pass even if the call left it untouched.
        fedorov_design *design = reinterpret_cast<fedorov_design *>(&options);  // must become NULL
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov_optimise(set.get(), &options, &design), FEDOROV_BAD_ARGUMENT);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Invalid argument: fedorov_optimise: ") + c.message + "\n");
        EXPECT_EQ(design, nullptr);
        EXPECT_EQ(results.contents(), "");  // no results file created
    }
}

// The set remembers which file it was read from, and the optimiser compares that with the results
// file. This must happen before the file is opened for writing, since opening could already empty
// it.
TEST(Options, TheCandidateFileIsNeverTheResultsFile) {
    ScratchFile file("own_candidates.txt");
    std::ofstream(file.path(), std::ios::binary) << "1 1 0.5\n1 0\n0 1\n";
    // The contents are kept from before the run, so that the last check compares the whole file
    // and not just its existence.
    const std::string before = file.contents();
    CandidateSetPtr set = read_set(file.path(), 1, 2, 1);
    ASSERT_TRUE(set);
    const EngineRun run = optimise(set.get(), {1}, {}, file.path());
    EXPECT_EQ(run.status, FEDOROV_FILE_ERROR);
    EXPECT_FALSE(run.design);
    EXPECT_EQ(run.messages,
              "Results file [" + std::string(file.path()) + "] is the candidate file: it is not overwritten\n");
    EXPECT_EQ(file.contents(), before);
}
