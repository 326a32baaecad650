// The pruned scan against the full scan at every call of long sequences of
// inverses: the same candidate and the same value, bit for bit, for every
// thread count; and it does leave matrices unread once the inverses settle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "criterion/pruned_scan.h"
#include "criterion/variance_scan.h"
#include "parallel/threads.h"
#include "base/packed.h"

namespace {

const int thread_counts[] = {1, 2, 3, 8};
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

enum class kind {
    symmetric,  // entries of both signs: not positive semi-definite
    rank_one,   // x x' (the response surface's kind)
    ties,       // rank one, every matrix three times: exact ties
    faulty,     // rank one, with zero, infinite and NaN matrices among them
};

struct Case {
    const char *name;
    kind what;
    int p, ncand;
    double scale;  // of the candidates; the inverses scale by 1 / scale
};

// Candidates of order p whose packed matrices are views of one block.
struct Candidates {
    int p;
    std::vector<double> fisher;
    std::vector<PROTOC> records;

    Candidates(const Case &c, std::mt19937_64 &random) : p(c.p) {
        const int entries = fedorov::packed_size(p);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        fisher.resize(static_cast<size_t>(c.ncand) * entries);
        std::vector<double> x(p);
        for (int k = 0; k < c.ncand; ++k) {
            double *f = fisher.data() + static_cast<size_t>(k) * entries;
            if (c.what == kind::ties && k % 3 != 0) {
                std::memcpy(f, f - entries * (k % 3), sizeof(double) * entries);
                continue;
            }
            for (double &v : x) v = value(random);
            for (int i = 0, e = 0; i < p; ++i)
                for (int j = 0; j <= i; ++j, ++e)
                    f[e] = (c.what == kind::symmetric ? 3.0 * value(random) : x[i] * x[j]) * c.scale;
            if (c.what == kind::faulty && k % 97 == 5) std::fill(f, f + entries, 0.0);
            if (c.what == kind::faulty && k % 131 == 7) f[entries - 1] = inf;
            if (c.what == kind::faulty && k % 151 == 11) f[0] = nan;
        }
        records.resize(c.ncand);
        for (int k = 0; k < c.ncand; ++k)
            records[k] = PROTOC{0, nullptr, p, fisher.data() + static_cast<size_t>(k) * entries};
    }
};

// The inverses of a run that settles: each step half the one before, with an
// exact return to an earlier inverse, a NaN and an infinite entry on the way.
std::vector<std::vector<double>> inverses(int p, double scale, int calls, std::mt19937_64 &random) {
    const int entries = fedorov::packed_size(p);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::vector<double>> sequence;
    std::vector<double> a(entries, 0.0);
    for (int i = 0; i < p; ++i) a[fedorov::packed_index(i, i)] = 1.0;
    double step = 0.5;
    for (int t = 0; t < calls; ++t) {
        for (double &v : a) v += step * value(random);
        step *= 0.6;
        std::vector<double> scaled(a);
        for (double &v : scaled) v /= scale;
        if (t == 6) scaled = sequence[3];
        if (t == 8) scaled[entries / 2] = nan;
        if (t == 9) scaled[0] = inf;
        sequence.push_back(scaled);
    }
    return sequence;
}

bool same(const fedorov::ScanChoice &a, const fedorov::ScanChoice &b) {
    return a.candidate == b.candidate && std::memcmp(&a.value, &b.value, sizeof(double)) == 0;
}

TEST(PrunedScan, ChoosesAsTheFullScanAtEveryCallForEveryThreadCount) {
    const Case cases[] = {
        {"p1", kind::rank_one, 1, 300, 1.0},
        {"symmetric p3", kind::symmetric, 3, 700, 1.0},
        {"rank one p6", kind::rank_one, 6, 1500, 1.0},
        {"ties p6", kind::ties, 6, 1200, 1.0},
        {"faulty p5", kind::faulty, 5, 900, 1.0},
        {"rank one p10 large", kind::rank_one, 10, 1000, 1e150},
        {"rank one p10 small", kind::rank_one, 10, 1000, 1e-150},
        {"symmetric p13", kind::symmetric, 13, 400, 1.0},
        {"rank one p13", kind::rank_one, 13, 400, 1e-300},
    };
    const int calls = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(1000u + static_cast<unsigned>(c.p) * 31u + static_cast<unsigned>(c.what));
        const Candidates cands(c, random);
        const auto sequence = inverses(c.p, c.scale, calls, random);
        // Per call: a floor among the candidates' own values (so that equal
        // to the floor occurs), below every value or above every value; a
        // few candidates in the design, or none.
        std::vector<double> floors;
        std::vector<std::vector<unsigned char>> flags;
        std::uniform_int_distribution<int> percent(0, 99);
        for (int t = 0; t < calls; ++t) {
            std::vector<double> d(c.ncand);
            fedorov::variance_scan(cands.records.data(), c.ncand, c.p, sequence[t].data(), 1, d.data());
            floors.push_back(t % 7 == 2 ? -1e300 : t % 7 == 4 ? 1e300 : d[static_cast<size_t>(t * 37) % d.size()]);
            std::vector<unsigned char> in(c.ncand);
            for (auto &f : in) f = percent(random) < 3 ? 1 : 0;
            flags.push_back(in);
        }
        long long evaluated_with_one = -1;
        for (int threads : thread_counts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const fedorov::ThreadCountScope split(threads, 1.0);
            fedorov::PrunedScan pruned;
            for (int t = 0; t < calls; ++t) {
                const unsigned char *in_design = t % 5 == 1 ? nullptr : flags[t].data();
                const auto full = fedorov::best_candidate(cands.records.data(), c.ncand, c.p, sequence[t].data(),
                                                          in_design, floors[t], threads);
                const auto choice = pruned.best_candidate(cands.records.data(), c.ncand, c.p, sequence[t].data(),
                                                          in_design, floors[t], threads);
                EXPECT_TRUE(same(choice, full)) << "call " << t << ": " << choice.candidate << " " << choice.value
                                                << " against " << full.candidate << " " << full.value;
            }
            EXPECT_EQ(pruned.scanned(), static_cast<long long>(calls) * c.ncand);
            // What is read does not depend on the threads either.
            if (evaluated_with_one < 0) evaluated_with_one = pruned.evaluated();
            EXPECT_EQ(pruned.evaluated(), evaluated_with_one);
        }
        // Settling inverses leave most matrices unread.
        if (c.what != kind::symmetric) {
            EXPECT_LT(evaluated_with_one, c.ncand * static_cast<long long>(calls) / 2);
        }
    }
}

// The state belongs to one set of candidates: another set, or another
// order, starts afresh.
TEST(PrunedScan, AnotherSetStartsAfresh) {
    std::mt19937_64 random(7);
    const Candidates first({"a", kind::rank_one, 4, 500, 1.0}, random);
    const Candidates second({"b", kind::rank_one, 4, 300, 1.0}, random);
    const auto sequence = inverses(4, 1.0, 6, random);
    fedorov::PrunedScan pruned;
    for (int t = 0; t < 6; ++t) {
        const Candidates &cands = t % 2 == 0 ? first : second;
        const int ncand = static_cast<int>(cands.records.size());
        const auto full =
            fedorov::best_candidate(cands.records.data(), ncand, 4, sequence[t].data(), nullptr, 4.0, 1);
        const auto choice =
            pruned.best_candidate(cands.records.data(), ncand, 4, sequence[t].data(), nullptr, 4.0, 1);
        EXPECT_TRUE(same(choice, full)) << "call " << t;
    }
    EXPECT_EQ(pruned.evaluated(), pruned.scanned());
}

// A near-tie that only the bound's rounding term keeps: p = 2, packed
// inverses A and B that differ by 3 2^-106 in their off-diagonal entry, and
// two candidates. Candidate 1 (index 0), F = (0, 0, 1), has d = a11 =
// 1 + 2^-52 at both. Candidate 2 (index 1), F = (1, 1/2, 0), has
// d = 1 + a10: at A, a10 = 2^-53 - 2^-106, just below half an ulp of 1, so
// d rounds to 1; at B, a10 = 2^-53 + 2^-105, just above, so d rounds to
// 1 + 2^-52, a tie, which the forward step gives to the higher index. Its
// value at A plus ||F|| ||B - A|| (about 2^-104) stays below candidate 1's:
// only the term of the computed sums' rounding (gamma_n, Higham 3.1) keeps
// candidate 2 in the scan, and the audit sees the choice of the full scan.
TEST(PrunedScan, ANearTieWithinTheRoundingOfTheSumsIsKept) {
    // The two, then 30 candidates of zero information, so that the block of
    // candidates is read one listed candidate at a time (not whole).
    std::vector<double> fisher(3 * 32, 0.0);
    fisher[2] = 1.0;
    fisher[3] = 1.0;
    fisher[4] = 0.5;
    std::vector<PROTOC> records(32);
    for (int k = 0; k < 32; ++k) records[k] = PROTOC{0, nullptr, 2, fisher.data() + 3 * k};
    const PROTOC *cands = records.data();
    const double above_one = 1.0 + 0x1p-52;
    const double a[3] = {1.0, 0x1p-53 - 0x1p-106, above_one};
    const double b[3] = {1.0, 0x1p-53 + 0x1p-105, above_one};
    double d[2];
    fedorov::variance_of_range(cands, 0, 2, 2, a, d);
    ASSERT_EQ(d[0], above_one);
    ASSERT_EQ(d[1], 1.0);
    fedorov::variance_of_range(cands, 0, 2, 2, b, d);
    ASSERT_EQ(d[1], above_one);
    for (int threads : thread_counts) {
        fedorov::PrunedScan pruned(true);
        EXPECT_EQ(pruned.best_candidate(cands, 32, 2, a, nullptr, 0.0, threads).candidate, 0);
        const fedorov::ScanChoice choice = pruned.best_candidate(cands, 32, 2, b, nullptr, 0.0, threads);
        EXPECT_EQ(choice.candidate, 1);
        EXPECT_EQ(choice.value, above_one);
        EXPECT_EQ(pruned.disagreements(), 0);
        EXPECT_LT(pruned.evaluated(), pruned.scanned());  // the zeros were left unread
    }
}

// A run longer than the scan keeps calls for (4096) starts afresh and goes
// on choosing as the full scan: 2 x 4096 + 100 calls of slowly turning
// inverses.
TEST(PrunedScan, ARunBeyondItsCallCapStartsAfresh) {
    std::mt19937_64 random(11);
    const Candidates cands({"long", kind::rank_one, 2, 40, 1.0}, random);
    fedorov::PrunedScan pruned(true);
    const int calls = 2 * 4096 + 100;
    for (int t = 0; t < calls; ++t) {
        const double angle = 1e-3 * t;
        const double a[3] = {2.0 + std::cos(angle), 0.5 * std::sin(angle), 2.0 - std::cos(angle)};
        pruned.best_candidate(cands.records.data(), 40, 2, a, nullptr, 0.0, 1);
    }
    EXPECT_EQ(pruned.calls(), calls);
    EXPECT_EQ(pruned.disagreements(), 0);
    EXPECT_LT(pruned.evaluated(), pruned.scanned());
}

}  // namespace

namespace {

// A variance that overflows gives no bound at the next call. Candidate 1
// (index 0), F = (0, 2^1023, 0), is finite with ||F||_w = 2^1023.5, but its
// sum's first product 2 F10 is +inf: d = inf at A = (2^-600, 2^-700,
// 2^-600) (its exact value, 2^324, is finite) and inf x 0 = NaN at
// B = (2^-600, 0, 2^-600), where the forward step cannot choose it.
// Candidate 2 (index 1), F = I, has d = a00 + a11 = 2^-599 at both, exactly.
// Had the inf been kept as a value with a (small: ||F|| times a width near
// 2^-647) margin, its lower bound inf would hide candidate 2 at B and the
// scan would choose nothing; the full scan chooses candidate 2.
TEST(PrunedScan, AVarianceThatOverflowsGivesNoBound) {
    std::vector<double> fisher(3 * 32, 0.0);
    fisher[1] = 0x1p1023;
    fisher[3] = 1.0;
    fisher[5] = 1.0;
    std::vector<PROTOC> records(32);
    for (int k = 0; k < 32; ++k) records[k] = PROTOC{0, nullptr, 2, fisher.data() + 3 * k};
    const PROTOC *cands = records.data();
    const double a[3] = {0x1p-600, 0x1p-700, 0x1p-600};
    const double b[3] = {0x1p-600, 0.0, 0x1p-600};
    double d[2];
    fedorov::variance_of_range(cands, 0, 2, 2, a, d);
    ASSERT_EQ(d[0], inf);
    fedorov::variance_of_range(cands, 0, 2, 2, b, d);
    ASSERT_TRUE(std::isnan(d[0]));
    ASSERT_EQ(d[1], 0x1p-599);
    for (int threads : thread_counts) {
        fedorov::PrunedScan pruned(true);
        EXPECT_EQ(pruned.best_candidate(cands, 32, 2, a, nullptr, 0.0, threads).candidate, 0);
        const fedorov::ScanChoice choice = pruned.best_candidate(cands, 32, 2, b, nullptr, 0.0, threads);
        EXPECT_EQ(choice.candidate, 1);
        EXPECT_EQ(choice.value, 0x1p-599);
        EXPECT_EQ(pruned.disagreements(), 0);
    }
}

}  // namespace
