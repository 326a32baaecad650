// The parallel reader against readfich_R on the same files: the same numbers
// bit for bit for every thread count, and a refusal (so that the sequential
// reader speaks) wherever readfich_R finds a fault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "input/parallel_reader.h"
#include "parallel/threads.h"
#include "base/packed.h"

using fedorov_test::ScratchFile;

namespace {

const int thread_counts[] = {1, 2, 3, 8, 64};

void write_text(const char *path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// ncand candidates of order p with 1 to 4 times, in assorted spellings of
// numbers (hexadecimal, infinities, NaN, overflow, underflow, signs, long
// mantissas) and assorted white space. The kept (lower-triangle) matrix
// entries are finite, as the reader requires; the first four spellings are
// the non-finite ones.
std::string candidate_text(int ncand, int p, unsigned seed) {
    static const char *const spellings[] = {
        "-inf",    "INFINITY", "nan",  "1e400", "0x1.8p1",
        "-1e-400", "+.5",      "5.",   "-0",    "0.1000000000000000055511151231257827021181583404541",
        "7",       "1E-3",     "00012"};
    static const char *const gaps[] = {" ", "\n", "\t", "  \r\n", "\v", "\f "};
    std::mt19937 random(seed);
    std::ostringstream text;
    char number[40];
    auto gap = [&] { text << gaps[random() % 6]; };
    auto real = [&](bool finite) {
        if (random() % 7 == 0) {
            const unsigned pick = random() % 13;
            text << spellings[finite && pick < 4 ? pick + 4 : pick];
        } else {
            std::snprintf(number, sizeof number, "%.*g", static_cast<int>(random() % 18) + 1,
                          std::ldexp(static_cast<double>(random()) - 2e9, static_cast<int>(random() % 40) - 40));
            text << number;
        }
    };
    for (int c = 0; c < ncand; ++c) {
        const int ntps = 1 + static_cast<int>(random() % 4);
        text << c + 1;
        gap();
        text << ntps;
        for (int t = 0; t < ntps; ++t) gap(), real(false);
        for (int e = 0; e < p * p; ++e) gap(), real(e % p <= e / p);
        gap();
    }
    return text.str();
}

// readfich_R's records, or an empty vector with its message.
struct Sequential {
    std::vector<PROTOC> records;
    std::string message;
    PROTOC *array = nullptr;
    Sequential(const char *path, int ncand, int p, int N) {
        ScratchFile results("parallel_reader_results.txt");
        testing::internal::CaptureStderr();
        array = readfich_R(path, results.path(), ncand, p, N);
        message = testing::internal::GetCapturedStderr();
        if (array != nullptr) records.assign(array, array + ncand);
    }
    // records holds copies of the array's records: the arrays are the same.
    ~Sequential() { PROTOC_array_free(array, static_cast<int>(records.size())); }
};

// Small windows, about three rounds of them: candidates and tokens are cut
// between windows and between rounds.
fedorov::ParallelRead read_in_parallel(const char *path, int ncand, int p, int N, int threads,
                                       fedorov::CandidateNumbers &out) {
    const int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0);
    const off_t size = lseek(fd, 0, SEEK_END);
    fedorov::ThreadCountScope scope(threads, 1.0);  // even tiny files are split
    const fedorov::ParallelRead outcome = fedorov::read_candidates_parallel(
        fd, size, ncand, p, fedorov::EntryScale::for_samples(N), threads, out, size / (3 * threads) + 7);
    close(fd);
    return outcome;
}

void expect_same_numbers(const Sequential &expected, const fedorov::CandidateNumbers &got, int p) {
    ASSERT_EQ(got.count, expected.records.size());
    const int entries = fedorov::packed_size(p);
    for (std::size_t c = 0; c < got.count; ++c) {
        SCOPED_TRACE(testing::Message() << "candidate " << c + 1);
        const PROTOC &record = expected.records[c];
        ASSERT_EQ(got.ntps.data()[c], record.ntps);
        ASSERT_EQ(got.time_offset.data()[c + 1] - got.time_offset.data()[c],
                  static_cast<std::size_t>(record.ntps));
        EXPECT_EQ(
            std::memcmp(got.times.data() + got.time_offset.data()[c], record.tps, sizeof(double) * record.ntps),
            0);
        EXPECT_EQ(std::memcmp(got.fisher.data() + c * entries, record.fisher, sizeof(double) * entries), 0);
    }
}

// A file whose last number is its last byte (no line end after it) is read
// by the parallel reader itself, not left to the sequential one: its last
// token ends at the file's end, in the last window of every split.
TEST(ParallelReader, ReadsAFileWithoutAFinalLineEnd) {
    ScratchFile file("parallel_reader_no_final_newline.txt");
    for (int p : {1, 3}) {
        std::string text = candidate_text(60, p, 977u + p);
        while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r')))
            text.pop_back();
        write_text(file.path(), text);
        const Sequential expected(file.path(), 60, p, 11);
        ASSERT_EQ(expected.message, "");
        for (int threads : thread_counts)
            for (int ncand : {60, 0}) {
                SCOPED_TRACE(testing::Message()
                             << "p " << p << ", ncand " << ncand << ", " << threads << " threads");
                fedorov::CandidateNumbers got;
                ASSERT_EQ(read_in_parallel(file.path(), ncand, p, 11, threads, got), fedorov::ParallelRead::done);
                expect_same_numbers(expected, got, p);
            }
    }
}

TEST(ParallelReader, TheNumbersAreReadfichsBitForBitForEveryThreadCount) {
    const struct {
        int file_candidates, ncand, p, N;
    } cases[] = {{1, 1, 1, 1}, {3, 3, 2, 7}, {257, 257, 3, 30}, {1001, 999, 5, 13}, {40, 0, 4, 1}};
    ScratchFile file("parallel_reader_candidates.txt");
    for (const auto &c : cases) {
        write_text(file.path(), candidate_text(c.file_candidates, c.p, 31u * c.file_candidates + c.p));
        const int count = c.ncand > 0 ? c.ncand : c.file_candidates;
        const Sequential expected(file.path(), count, c.p, c.N);
        ASSERT_EQ(expected.message, "");
        for (int threads : thread_counts) {
            SCOPED_TRACE(testing::Message() << c.file_candidates << " candidates in the file, ncand " << c.ncand
                                            << ", p " << c.p << ", " << threads << " threads");
            fedorov::CandidateNumbers got;
            ASSERT_EQ(read_in_parallel(file.path(), c.ncand, c.p, c.N, threads, got), fedorov::ParallelRead::done);
            expect_same_numbers(expected, got, c.p);
        }
    }
}

// Many short times per candidate: more times than the reader reserves room
// for at the start (four per candidate the file could hold), so the block of
// times grows while earlier rounds are still being stored.
TEST(ParallelReader, BlocksThatGrowMidReadKeepEveryNumber) {
    const int ncand = 300, p = 2, ntps = 60;
    std::ostringstream text;
    for (int c = 0; c < ncand; ++c) {
        text << c + 1 << ' ' << ntps;
        for (int t = 0; t < ntps; ++t) text << ' ' << (c + t) % 10;
        text << ' ' << c % 7 + 1 << " 0.5 0.5 " << c % 3 + 2 << '\n';
    }
    ScratchFile file("parallel_reader_many_times.txt");
    write_text(file.path(), text.str());
    const Sequential expected(file.path(), ncand, p, 10);
    ASSERT_EQ(expected.message, "");
    for (int threads : thread_counts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        fedorov::CandidateNumbers got;
        ASSERT_EQ(read_in_parallel(file.path(), 0, p, 10, threads, got), fedorov::ParallelRead::done);
        expect_same_numbers(expected, got, p);
    }
}

TEST(ParallelReader, EveryFaultReadfichReportsMakesItStepAside) {
    // p = 2; a whole candidate is "1 1 0.5 1 2 2 3".
    const struct {
        const char *what, *text;
        int ncand;
    } cases[] = {
        {"a malformed kept entry", "1 1 0.5 1 2x 2 3\n", 1},
        {"a malformed discarded entry", "1 1 0.5 1 2 2y 3\n", 1},
        {"a malformed time", "1 1 0.5. 1 2 2 3\n", 1},
        {"an infinite kept entry", "1 1 0.5 1 2 -inf 3\n", 1},
        {"a kept entry beyond a double", "1 1 0.5 1e400 2 2 3\n", 1},
        {"a NaN kept entry", "1 1 0.5 1 2 2 nan\n", 1},
        {"a real label", "1.0 1 0.5 1 2 2 3\n", 1},
        {"ntps 0", "1 0 1 2 2 3\n", 1},
        {"a negative ntps", "1 -2 0.5 1 2 2 3\n", 1},
        {"an ntps beyond 32 bits", "1 4294967297 0.5 1 2 2 3\n", 1},
        {"a short file", "1 1 0.5 1 2 2 3 2 1 0.5 1 2\n", 2},
        {"fewer candidates than asked", "1 1 0.5 1 2 2 3\n", 2},
        {"a trailing partial candidate", "1 1 0.5 1 2 2 3 2 1 0.5\n", 0},
        {"an empty file", "", 0},
        {"white space only", " \n\t\n", 0},
    };
    ScratchFile file("parallel_reader_faulty.txt");
    for (const auto &c : cases) {
        write_text(file.path(), c.text);
        if (c.ncand > 0) {
            const Sequential sequential(file.path(), c.ncand, 2, 1);
            EXPECT_NE(sequential.message, "") << c.what;  // the fixture is faulty as it says
        }
        for (int threads : thread_counts) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            fedorov::CandidateNumbers got;
            EXPECT_EQ(read_in_parallel(file.path(), c.ncand, 2, 1, threads, got), fedorov::ParallelRead::declined);
        }
    }
}

TEST(ParallelReader, WhatFollowsTheCandidatesAskedForIsNotRead) {
    ScratchFile file("parallel_reader_trailer.txt");
    write_text(file.path(), "1 1 0.5 1 2 2 3\n2 1 0.25 4 0 0 4\nnot a candidate at all\n");
    const Sequential expected(file.path(), 2, 2, 3);
    ASSERT_EQ(expected.message, "");
    for (int threads : thread_counts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        fedorov::CandidateNumbers got;
        ASSERT_EQ(read_in_parallel(file.path(), 2, 2, 3, threads, got), fedorov::ParallelRead::done);
        expect_same_numbers(expected, got, 2);
        // Scaled by N / ntps = 3: row 2's kept entries are 0 and 4.
        EXPECT_EQ(got.fisher.data()[3 + 2], 12.0);
    }
}

}  // namespace

namespace {

// A candidate longer than the parallel reader carries from one round to the
// next (4 MiB: here 1.2 million times of 4 bytes, read in windows of 512 KiB)
// is left to the sequential reader, which reads it.
TEST(ParallelReader, ACandidateLongerThanItsCarryIsLeftToTheSequentialReader) {
    const int ntps = 1200000;
    std::string text = "1 " + std::to_string(ntps);
    text.reserve(text.size() + 4 * static_cast<std::size_t>(ntps) + 64);
    for (int t = 0; t < ntps; ++t) text += " 0.5";
    text += " 2 1 1 2\n2 1 0.25 4 0 0 4\n";
    ScratchFile file("parallel_reader_long.txt");
    write_text(file.path(), text);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const int fd = open(file.path(), O_RDONLY);
        ASSERT_GE(fd, 0);
        fedorov::CandidateNumbers got;
        EXPECT_EQ(fedorov::read_candidates_parallel(fd, static_cast<off_t>(text.size()), 0, 2,
                                                    fedorov::EntryScale::for_samples(1), threads, got, 512 * 1024),
                  fedorov::ParallelRead::declined);
        close(fd);
    }
    fedorov_candidates *set = nullptr;
    ASSERT_EQ(fedorov_candidates_read(file.path(), 0, 2, 1, 3, &set), FEDOROV_OK);
    EXPECT_EQ(fedorov_candidates_count(set), 2);
    EXPECT_EQ(fedorov_candidates_largest_ntps(set), ntps);
    fedorov_candidates_free(set);
}

}  // namespace
