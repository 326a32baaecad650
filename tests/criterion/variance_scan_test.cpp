// The parallel variance scan against the one-candidate variance function and
// against the forward step's rule written out as one sequential loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "criterion/variance_function.h"
#include "criterion/variance_scan.h"
#include "parallel/threads.h"
#include "base/packed.h"

namespace {

const int thread_counts[] = {1, 2, 3, 8, 64};

// Candidates of order p whose packed matrices are views of one block.
struct Problem {
    int p;
    std::vector<double> fisher;
    std::vector<PROTOC> records;
    std::vector<double> finv;

    Problem(int order, int ncand, unsigned seed) : p(order) {
        const int entries = fedorov::packed_size(p);
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> value(-3.0, 3.0);
        fisher.resize(static_cast<size_t>(ncand) * entries);
        for (double &x : fisher) x = value(random);
        finv.resize(entries);
        for (double &x : finv) x = value(random);
        records.resize(ncand);
        for (int k = 0; k < ncand; ++k)
            records[k] = PROTOC{0, nullptr, p, fisher.data() + static_cast<size_t>(k) * entries};
    }
    int count() const { return static_cast<int>(records.size()); }
};

// The choice made one candidate after the other: the forward step's (>=) or
// the certificate's (>).
fedorov::ScanChoice sequential_choice(const Problem &problem, const std::vector<unsigned char> &in_design,
                                      double floor, fedorov::Ties rule = fedorov::Ties::to_highest_index) {
    fedorov::ScanChoice best{-1, floor};
    for (int k = 0; k < problem.count(); ++k) {
        if (in_design[k]) continue;
        const double d = fedorov::variance_function(problem.records[k].fisher, problem.finv.data(), problem.p);
        if (rule == fedorov::Ties::to_highest_index ? d >= best.value : d > best.value) best = {k, d};
    }
    return best;
}

TEST(VarianceScan, EveryValueIsTheVarianceFunctionsBitForBitForEveryThreadCount) {
    // Odd sizes: fewer candidates than lanes, a remainder after the last
    // group of lanes, more threads than candidates.
    const struct { int p, ncand; } shapes[] = {{1, 1}, {3, 3}, {5, 7}, {10, 1001}, {12, 257}, {13, 9}};
    for (const auto &shape : shapes) {
        Problem problem(shape.p, shape.ncand, 11u * shape.p + shape.ncand);
        std::vector<double> expected(shape.ncand);
        for (int k = 0; k < shape.ncand; ++k)
            expected[k] = fedorov::variance_function(problem.records[k].fisher, problem.finv.data(), shape.p);
        for (int threads : thread_counts) {
            SCOPED_TRACE(testing::Message()
                         << "p " << shape.p << ", " << shape.ncand << " candidates, " << threads << " threads");
            fedorov::ThreadCountScope scope(threads, 1.0);
            std::vector<double> got(shape.ncand, -1.0);
            fedorov::variance_scan(problem.records.data(), shape.ncand, shape.p, problem.finv.data(), threads,
                                   got.data());
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(double) * shape.ncand), 0);
        }
    }
}

TEST(VarianceScan, TheChoiceIsTheSequentialLoopsWithItsTiesNaNsAndSkippedCandidates) {
    // p = 1 and finv = 1: d(k) is candidate k's own value, so the ties and
    // NaNs are placed by hand; 1003 candidates split unevenly over the parts.
    const int ncand = 1003;
    struct Case {
        const char *what;
        std::vector<std::pair<int, double>> values;  // over a background of 0.5
        std::vector<int> in_design;
        int highest_rule, lowest_rule;  // the expected choice under each rule
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"a tie across parts", {{3, 9.0}, {500, 9.0}, {998, 9.0}}, {}, 998, 3},
        {"a tie with members in the design", {{3, 9.0}, {500, 9.0}, {998, 9.0}}, {3, 998}, 500, 500},
        {"NaN never wins, even first or last", {{3, 9.0}, {1002, nan}, {0, nan}}, {}, 3, 3},
        {"a value equal to the floor", {{17, 2.0}}, {}, 17, -1},
        {"nothing reaches the floor", {}, {}, -1, -1},
        {"the best candidates are all in the design", {{7, 9.0}, {8, 9.5}}, {7, 8}, -1, -1},
        {"infinity beats every finite value", {{2, INFINITY}, {1000, 1e308}}, {}, 2, 2},
    };
    for (const Case &c : cases) {
        Problem problem(1, ncand, 1);
        for (double &x : problem.fisher) x = 0.5;
        problem.finv[0] = 1.0;
        for (const auto &[k, v] : c.values) problem.fisher[k] = v;
        std::vector<unsigned char> in_design(ncand, 0);
        for (int k : c.in_design) in_design[k] = 1;
        const double floor = 2.0;
        for (const auto rule : {fedorov::Ties::to_highest_index, fedorov::Ties::to_lowest_index}) {
            const fedorov::ScanChoice expected = sequential_choice(problem, in_design, floor, rule);
            // The fixture says what it means.
            ASSERT_EQ(expected.candidate, rule == fedorov::Ties::to_highest_index ? c.highest_rule : c.lowest_rule)
                << c.what;
            for (int threads : thread_counts) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
                fedorov::ThreadCountScope scope(threads, 1.0);
                const fedorov::ScanChoice got = fedorov::best_candidate(
                    problem.records.data(), ncand, 1, problem.finv.data(), in_design.data(), floor, threads, rule);
                EXPECT_EQ(got.candidate, expected.candidate);
                EXPECT_EQ(std::memcmp(&got.value, &expected.value, sizeof(double)), 0);
            }
        }
    }
}

TEST(VarianceScan, RandomProblemsChooseAsTheSequentialLoop) {
    const struct { int p, ncand; } shapes[] = {{4, 5}, {7, 999}, {10, 4097}};
    for (const auto &shape : shapes) {
        Problem problem(shape.p, shape.ncand, 7u + shape.ncand);
        std::vector<unsigned char> in_design(shape.ncand, 0);
        for (int k = 0; k < shape.ncand; k += 3) in_design[k] = 1;
        const fedorov::ScanChoice expected = sequential_choice(problem, in_design, -1e300);
        for (int threads : thread_counts) {
            SCOPED_TRACE(testing::Message() << "p " << shape.p << ", " << threads << " threads");
            fedorov::ThreadCountScope scope(threads, 1.0);
            const fedorov::ScanChoice got =
                fedorov::best_candidate(problem.records.data(), shape.ncand, shape.p, problem.finv.data(),
                                        in_design.data(), -1e300, threads);
            EXPECT_EQ(got.candidate, expected.candidate);
            EXPECT_EQ(got.value, expected.value);
        }
    }
}

TEST(ThreadCount, ZeroMeansTheDefaultAndAScopeSetsTheRunsCount) {
    const int fallback = fedorov::default_thread_count();
    EXPECT_GE(fallback, 1);
    EXPECT_LE(fallback, 8);
    EXPECT_EQ(fedorov::resolve_thread_count(0), fallback);
    EXPECT_EQ(fedorov::resolve_thread_count(3), 3);
    EXPECT_EQ(fedorov::resolve_thread_count(100000), fedorov::max_threads);
    EXPECT_EQ(fedorov::current_thread_count(), fallback);
    {
        fedorov::ThreadCountScope outer(5);
        EXPECT_EQ(fedorov::current_thread_count(), 5);
        {
            fedorov::ThreadCountScope inner(1);
            EXPECT_EQ(fedorov::current_thread_count(), 1);
        }
        EXPECT_EQ(fedorov::current_thread_count(), 5);
    }
    EXPECT_EQ(fedorov::current_thread_count(), fallback);
}

}  // namespace

// Within a pool scope every split runs each of its parts exactly once, on
// workers started as splits grow (a worker started late must not run an
// earlier split's job), and a split inside a part runs on threads of its own.
TEST(ThreadCount, APoolRunsEveryPartOfEverySplitOnceNestedSplitsToo) {
    const fedorov::ThreadPoolScope pool;
    ASSERT_NE(fedorov::current_thread_pool(), nullptr);
    {
        const fedorov::ThreadPoolScope inner;  // keeps the outer pool
        EXPECT_NE(fedorov::current_thread_pool(), nullptr);
    }
    ASSERT_NE(fedorov::current_thread_pool(), nullptr);
    const int sizes[] = {2, 3, 2, 9, 5, 1, 9, 4, 17, 2};
    for (int round = 0; round < 50; ++round)
        for (int parts : sizes) {
            std::vector<int> runs(static_cast<std::size_t>(parts), 0);
            std::vector<int> nested(static_cast<std::size_t>(parts) * 3, 0);
            fedorov::run_parts(parts, [&](int part) {
                runs[static_cast<std::size_t>(part)]++;
                if (part == 0)
                    fedorov::run_parts(3, [&](int inner) { nested[static_cast<std::size_t>(inner)]++; });
            });
            for (int part = 0; part < parts; ++part) EXPECT_EQ(runs[static_cast<std::size_t>(part)], 1) << parts;
            for (int inner = 0; inner < 3; ++inner) EXPECT_EQ(nested[static_cast<std::size_t>(inner)], 1) << parts;
        }
}

namespace {

// A part per thread while each keeps a grain of the work; the parts'
// boundaries contiguous, the first n % parts of them one longer.
TEST(ThreadCount, UsefulPartsAndTheirBoundaries) {
    struct Case {
        int threads;
        double work, grain;
        int parts;
    };
    for (const Case &c : {Case{8, 100, 10, 8}, Case{8, 80, 10, 8}, Case{8, 50, 10, 5}, Case{8, 15, 10, 1},
                          Case{4, 1e9, 1, 4}, Case{1, 1e9, 1, 1}, Case{3, 5, 10, 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, work " << c.work << ", grain " << c.grain);
        EXPECT_EQ(fedorov::useful_parts(c.threads, c.work, c.grain), c.parts);
    }
    const std::size_t ten_in_three[4] = {0, 4, 7, 10};
    for (int part = 0; part <= 3; part++) EXPECT_EQ(fedorov::part_begin(10, 3, part), ten_in_three[part]);
    for (int part = 0; part <= 4; part++) EXPECT_EQ(fedorov::part_begin(8, 4, part), 2u * part);
}

}  // namespace
