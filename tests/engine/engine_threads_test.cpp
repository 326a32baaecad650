// The engine gives the same bytes for every thread count: the candidate set
// read from a file (or the message when the file is faulty), the whole
// optimisation (status, messages, results file, design) and the certificate.
// The grain is lowered so that these small problems are really split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_run.h"
#include "engine/problems.h"
#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"
#include "parallel/threads.h"

using namespace fedorov_test;

namespace {

const int thread_counts[] = {1, 2, 3, 8, 64};

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

template <typename T>
std::vector<T> copy(const T *data, int count) {
    return count > 0 ? std::vector<T>(data, data + count) : std::vector<T>();
}

// Everything a run gives, in comparable form.
struct Outcome {
    int read_status = 0, status = 0, certificate_status = 0;
    std::string messages, results;
    std::vector<double> records;  // every candidate's ntps, times and matrix
    std::vector<int> candidates, ntps, start;
    std::vector<double> frequencies, shares, times, fisher, history_det, variance, summary;
    bool operator==(const Outcome &o) const {
        return read_status == o.read_status && status == o.status && certificate_status == o.certificate_status &&
               messages == o.messages && results == o.results && records == o.records &&
               candidates == o.candidates && ntps == o.ntps && start == o.start && frequencies == o.frequencies &&
               shares == o.shares && times == o.times && fisher == o.fisher && history_det == o.history_det &&
               variance == o.variance && summary == o.summary;
    }
};

Outcome run(const std::string &candidates, int p, int N, int threads) {
    fedorov::ThreadCountScope grain(threads, 1.0);
    Outcome outcome;
    testing::internal::CaptureStderr();
    fedorov_candidates *read = nullptr;
    outcome.read_status = fedorov_candidates_read(candidates.c_str(), 0, p, N, threads, &read);
    CandidateSetPtr set(read);
    if (set) {
        const PROTOC *records = fedorov_candidates_records(set.get());
        for (int c = 0; c < fedorov_candidates_count(set.get()); ++c) {
            outcome.records.push_back(records[c].ntps);
            outcome.records.insert(outcome.records.end(), records[c].tps, records[c].tps + records[c].ntps);
            outcome.records.insert(outcome.records.end(), records[c].fisher, records[c].fisher + p * (p + 1) / 2);
        }
        ScratchFile results("engine_threads_results.txt");
        fedorov_options options;
        fedorov_options_init(&options);
        options.results_file = results.path();
        options.threads = threads;
        fedorov_design *design = nullptr;
        outcome.status = fedorov_optimise(set.get(), &options, &design);
        DesignPtr owned(design);
        const std::string text = results.contents();
        outcome.results = text.substr(text.find('\n') + 1);  // the first line names the file
        if (design != nullptr) {
            const fedorov_design &d = *design;
            outcome.candidates = copy(d.candidates, d.nprot);
            outcome.ntps = copy(d.ntps, d.nprot);
            outcome.start = copy(d.start, d.nstart);
            outcome.frequencies = copy(d.frequencies, d.nprot);
            outcome.shares = copy(d.shares, d.nprot);
            outcome.times = copy(d.times, d.nprot > 0 ? d.time_offsets[d.nprot] : 0);
            outcome.fisher = copy(d.fisher, d.nprot > 0 ? p * (p + 1) / 2 : 0);
            outcome.history_det = copy(d.history_det, d.nhistory);
            if (d.nprot > 0) {
                outcome.variance.resize(fedorov_candidates_count(set.get()));
                fedorov_certificate certificate;
                outcome.certificate_status =
                    fedorov_certificate_compute(set.get(), d.nprot, d.candidates, d.frequencies, threads,
                                                outcome.variance.data(), &certificate);
                outcome.summary = {certificate.det, certificate.max_variance, double(certificate.argmax)};
                // Without the variance array the scan takes its other path.
                fedorov_certificate_compute(set.get(), d.nprot, d.candidates, d.frequencies, threads, nullptr,
                                            &certificate);
                outcome.summary.insert(outcome.summary.end(),
                                       {certificate.max_variance, double(certificate.argmax)});
            }
        }
    }
    outcome.messages = testing::internal::GetCapturedStderr();
    return outcome;
}

TEST(EngineThreads, EveryThreadCountGivesTheSameSetRunAndCertificate) {
    struct Case {
        const char *what;
        std::string text;
        int p, N;
        bool readable;
    };
    const Case cases[] = {
        {"polynomial, p = 5, greedy start", random_polynomial(501, 5, 1).file_text(), 5, 10, true},
        {"directions, p = 6", random_directions(61, 6, 3).file_text(), 6, 12, true},
        {"a fault in candidate 40",
         [] {
             std::string text = random_polynomial(50, 3, 4).file_text();
             const std::size_t at = text.find("\n40 ");
             return text.replace(at + 4, 1, "x");
         }(),
         3, 1, false},
        {"a trailing partial candidate", random_polynomial(41, 4, 5).file_text() + "42 1 0.5 1 2\n", 4, 1, false},
    };
    ScratchFile candidates("engine_threads_candidates.txt");
    for (const Case &c : cases) {
        write_file(candidates.path(), c.text);
        const Outcome one = run(candidates.path(), c.p, c.N, 1);
        // The faulty files are faulty; the others are read and optimised.
        EXPECT_EQ(one.read_status, c.readable ? FEDOROV_OK : FEDOROV_FILE_ERROR) << c.what << one.messages;
        if (c.readable) {
            EXPECT_FALSE(one.results.empty()) << c.what;
        }
        for (int threads : thread_counts) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            const Outcome many = run(candidates.path(), c.p, c.N, threads);
            EXPECT_EQ(many.messages, one.messages);
            EXPECT_TRUE(many == one);
        }
    }
}

// The greedy start scans on the options' thread count too: threads = 1
// creates no thread. Its message, sent on the optimising thread, shows the
// count in force (a parameter without information stops it at once).
TEST(EngineThreads, TheGreedyStartRunsOnTheOptionsThreadCount) {
    const int ntps[] = {1, 1};
    const double times[] = {0.0, 1.0};
    const double fisher[] = {1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0};  // none on the second parameter
    fedorov_candidates *made = nullptr;
    ASSERT_EQ(fedorov_candidates_from_memory(2, 2, 1, ntps, times, fisher, &made), FEDOROV_OK);
    CandidateSetPtr set(made);
    for (int threads : {1, 3}) {
        std::vector<int> counts;
        fedorov_set_message_handler(
            [](void *context, const char *) {
                static_cast<std::vector<int> *>(context)->push_back(fedorov::current_thread_count());
            },
            &counts);
        fedorov_options options;
        fedorov_options_init(&options);
        options.threads = threads;
        fedorov_design *design = nullptr;
        const int status = fedorov_optimise(set.get(), &options, &design);
        DesignPtr owned(design);
        fedorov_set_message_handler(nullptr, nullptr);
        EXPECT_EQ(status, FEDOROV_NO_ADDITION);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.front(), threads);
    }
}

// Two optimisations on two threads at once, each with its own handler in
// its options: each handler receives its own call's messages and no other,
// and the process-wide handler receives none. The calls fail differently so
// that their messages differ: one cannot create its results file, the other
// is stopped by its progress callback after the initial record.
TEST(EngineThreads, EachOptimisationsHandlerReceivesItsOwnMessagesOnly) {
    fedorov_candidates *read = nullptr;
    ASSERT_EQ(fedorov_candidates_read(fedorov_test::test_data("r/quadratic_21.txt").c_str(), 21, 3, 30, 1, &read),
              FEDOROV_OK);
    CandidateSetPtr set(read);
    std::vector<std::string> process_wide;
    const auto collect = [](void *context, const char *message) {
        static_cast<std::vector<std::string> *>(context)->emplace_back(message);
    };
    fedorov_set_message_handler(collect, &process_wide);
    const int runs = 25;
    struct Call {
        fedorov_options options;
        std::vector<std::string> messages;
        std::vector<int> statuses;
    } unwritable, interrupted;
    for (Call *call : {&unwritable, &interrupted}) {
        fedorov_options_init(&call->options);
        call->options.message_handler = collect;
        call->options.message_context = &call->messages;
        call->options.threads = 2;
    }
    unwritable.options.results_file = "no_such_directory/results.txt";
    interrupted.options.progress = [](void *, int, int, double) { return 1; };
    const auto optimise = [&](Call &call) {
        for (int r = 0; r < runs; r++) {
            fedorov_design *design = nullptr;
            call.statuses.push_back(fedorov_optimise(set.get(), &call.options, &design));
            fedorov_design_free(design);
        }
    };
    std::thread first(optimise, std::ref(unwritable));
    std::thread second(optimise, std::ref(interrupted));
    first.join();
    second.join();
    fedorov_set_message_handler(nullptr, nullptr);

    EXPECT_EQ(unwritable.statuses, std::vector<int>(runs, FEDOROV_FILE_ERROR));
    EXPECT_EQ(interrupted.statuses, std::vector<int>(runs, FEDOROV_INTERRUPTED));
    EXPECT_EQ(
        unwritable.messages,
        std::vector<std::string>(
            runs, "Cannot create results file [no_such_directory/results.txt]: No such file or directory\n"));
    EXPECT_EQ(
        interrupted.messages,
        std::vector<std::string>(runs, "Optimisation interrupted after the initial record, as the host asked\n"));
    EXPECT_TRUE(process_wide.empty());
}

// Matrices held whole: each is also checked finite and symmetric, and the
// fault reported is the first in candidate order whatever the thread count
// (faults at candidates 300 and 700 of 1000).
TEST(CandidateRoutes, MatricesHeldWholeReportTheirFirstFault) {
    struct Case {
        const char *name;
        int kind;
        int row, column;  // of the entry changed, from 1 (R's [row, column])
        double value;
    };
    const Case cases[] = {
        {"not finite", FEDOROV_MATRIX_NOT_FINITE, 2, 3, NAN},
        {"not symmetric", FEDOROV_MATRIX_NOT_SYMMETRIC, 3, 1, 0.5},
        {"indefinite", FEDOROV_MATRIX_NOT_SEMIDEFINITE, 2, 2, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CandidateTable table;
        table.p = 3;
        for (int k = 0; k < 1000; k++) {
            const double x = -1.0 + k / 500.0;
            std::vector<double> full = outer({1.0, x, x * x});
            // Entry (row, column) of R's column-major matrix.
            if (k == 299 || k == 699) full[(c.row - 1) + (c.column - 1) * 3] = c.value;
            table.add({x}, full);
        }
        std::vector<const double *> times;
        for (int c = 0; c < table.count(); c++) times.push_back(table.times.data() + c);
        for (int threads : {1, 2, 8}) {
            fedorov_matrix_fault fault{};
            fedorov_candidates *set = nullptr;
            testing::internal::CaptureStderr();
            EXPECT_EQ(fedorov_candidates_from_arrays(1000, 3, 30, table.ntps.data(), times.data(), 1,
                                                     table.fisher.data(), FEDOROV_MATRIX_TOLERANCE, threads,
                                                     &fault, &set),
                      FEDOROV_BAD_ARGUMENT);
            const std::string message = testing::internal::GetCapturedStderr();
            EXPECT_EQ(set, nullptr);
            EXPECT_EQ(fault.kind, c.kind);
            EXPECT_EQ(fault.candidate, 300);
            EXPECT_NE(message.find("candidate 300: "), std::string::npos) << message;
            if (c.kind == FEDOROV_MATRIX_NOT_FINITE) {
                EXPECT_EQ(fault.row, c.row);
                EXPECT_EQ(fault.column, c.column);
            }
            if (c.kind == FEDOROV_MATRIX_NOT_SYMMETRIC) {
                // The pair, named by its entry below the diagonal.
                EXPECT_EQ(fault.row, 3);
                EXPECT_EQ(fault.column, 1);
            }
        }
    }
}

}  // namespace
