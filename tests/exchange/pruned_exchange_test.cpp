// Whole exchange runs with the pruned forward step against the same runs with
// full scans: at every call the same choice (the pruned state checks itself
// against the full scan), and the same results file, status and design, byte
// for byte, for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "criterion/pruned_scan.h"
#include "engine/candidate_set.h"
#include "engine/greedy_start.h"
#include "engine/problems.h"
#include "exchange/design_fixture.h"
#include "exchange/exchange_run.h"
#include "fedorov.h"
#include "parallel/threads.h"
#include "base/packed.h"

using namespace fedorov_test;

namespace {

const int thread_counts[] = {1, 2, 3, 8};

struct SetDeleter {
    void operator()(fedorov_candidates *set) const { fedorov_candidates_free(set); }
};
using SetPtr = std::unique_ptr<fedorov_candidates, SetDeleter>;

SetPtr from_table(const CandidateTable &table, int N) {
    fedorov_candidates *set = nullptr;
    EXPECT_EQ(fedorov_candidates_from_memory(table.count(), table.p, N, table.ntps.data(), table.times.data(),
                                             table.fisher.data(), &set),
              FEDOROV_OK);
    return SetPtr(set);
}

// A set of matrices that no route into a set accepts (they are not
// information matrices), built below the checks, for the scan alone.
SetPtr unchecked(const CandidateTable &table, int N) {
    fedorov::CandidateSetBuilder builder(table.p, fedorov::EntryScale::for_samples(N));
    const size_t square = static_cast<size_t>(table.p) * table.p;
    std::vector<double> kept;
    size_t next_time = 0;
    for (int c = 0; c < table.count(); ++c) {
        kept.clear();
        for (int i = 0; i < table.p; ++i)
            for (int j = 0; j <= i; ++j) kept.push_back(table.fisher[c * square + i * table.p + j]);
        builder.add(table.ntps[c], table.times.data() + next_time, kept.data());
        next_time += table.ntps[c];
    }
    return SetPtr(builder.finish().release());
}

// The quadratic response surface in `factors` factors (1, x_i, x_i^2,
// x_i x_j) on a grid of `points` values per factor of [-1, 1], times scale.
CandidateTable response_surface(int factors, int points, double scale) {
    CandidateTable table;
    std::vector<int> at(factors, 0);
    for (;;) {
        std::vector<double> x(factors), f{1.0};
        for (int i = 0; i < factors; ++i) x[i] = -1.0 + 2.0 * at[i] / (points - 1);
        for (int i = 0; i < factors; ++i) f.push_back(x[i]);
        for (int i = 0; i < factors; ++i) f.push_back(x[i] * x[i]);
        for (int i = 0; i < factors; ++i)
            for (int j = i + 1; j < factors; ++j) f.push_back(x[i] * x[j]);
        std::vector<double> full = outer(f);
        for (double &v : full) v *= scale;
        table.p = static_cast<int>(f.size());
        table.add({x[0]}, full);
        int i = factors - 1;
        while (i >= 0 && ++at[i] == points) at[i--] = 0;
        if (i < 0) break;
    }
    return table;
}

// Candidates of rank 2 to 4: sums of f(x) f(x)' over their points, f the
// first p Chebyshev polynomials.
CandidateTable rank_above_one(int n, int p, std::uint32_t seed) {
    CandidateTable table;
    table.p = p;
    Numbers numbers(seed);
    for (int c = 0; c < n; ++c) {
        std::vector<double> times, full(static_cast<size_t>(p) * p, 0.0);
        for (int point = 0; point < 2 + c % 3; ++point) {
            const double x = numbers.next();
            std::vector<double> f(p, 1.0);
            if (p > 1) f[1] = x;
            for (int j = 2; j < p; ++j) f[j] = 2.0 * x * f[j - 1] - f[j - 2];
            const std::vector<double> one = outer(f);
            for (size_t e = 0; e < full.size(); ++e) full[e] += one[e];
            times.push_back(static_cast<double>(point));
        }
        table.add(times, full);
    }
    return table;
}

// Symmetric matrices with entries of both signs: not information matrices,
// but the scan must choose as the full scan does all the same.
CandidateTable symmetric_of_both_signs(int n, int p, std::uint32_t seed) {
    CandidateTable table;
    table.p = p;
    Numbers numbers(seed);
    for (int c = 0; c < n; ++c) {
        std::vector<double> full(static_cast<size_t>(p) * p);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j) full[i * p + j] = full[j * p + i] = numbers.next() + (i == j ? 0.5 : 0.0);
        table.add({1.0}, full);
    }
    return table;
}

// Every candidate twice in a row: exact ties, which go to the highest index.
CandidateTable doubled(const CandidateTable &table) {
    CandidateTable twice;
    twice.p = table.p;
    const size_t square = static_cast<size_t>(table.p) * table.p;
    size_t next_time = 0;
    for (int c = 0; c < table.count(); ++c) {
        const std::vector<double> t(table.times.begin() + next_time,
                                    table.times.begin() + next_time + table.ntps[c]);
        next_time += table.ntps[c];
        const std::vector<double> full(table.fisher.begin() + c * square, table.fisher.begin() + (c + 1) * square);
        twice.add(t, full);
        twice.add(t, full);
    }
    return twice;
}

struct RunOutcome {
    int status = 0;
    std::string results, design;
    long long evaluated = 0, scanned = 0, disagreements = 0;
};

struct Problem {
    const char *name;
    SetPtr set;
    bool prunes;       // long enough a run for pruning to pay
    bool entry_rules;  // the entry points' rules, else main_opt's
};

RunOutcome run(const Problem &problem, int threads, bool pruned) {
    const PROTOC *cands = fedorov_candidates_records(problem.set.get());
    const int ncand = fedorov_candidates_count(problem.set.get());
    const int p = fedorov_candidates_npar(problem.set.get());
    testing::internal::CaptureStderr();
    // The program's start, or 2p candidates spread over the set.
    std::vector<int> start;
    if (fedorov::greedy_start(cands, ncand, start) != FEDOROV_OK) {
        start.clear();
        const int k = std::min(ncand, 2 * p);
        for (int i = 0; i < k; ++i) start.push_back(1 + static_cast<int>((ncand - 1LL) * i / std::max(1, k - 1)));
    }
    const std::vector<double> freq(start.size(), 1.0 / static_cast<double>(start.size()));
    const fedorov::ThreadCountScope split(threads, 1.0);
    POPROT *pop = fedorov::design_of(cands, start, freq);
    ScratchFile file(pruned ? "pruned_exchange_pruned.txt" : "pruned_exchange_full.txt");
    fedorov::ResultsFileObserver observer(file.path());
    fedorov::ExchangeRules rules;
    rules.refuse_singular = problem.entry_rules;
    rules.refuse_drift = problem.entry_rules;
    fedorov::PrunedScan scans(true);
    RunOutcome outcome;
    outcome.status = fedorov::run_exchange(cands, pop, ncand, observer, rules, pruned ? &scans : nullptr);
    outcome.results = testing::internal::GetCapturedStderr() + file.contents();
    char item[64];
    for (int i = 0; i < pop->np; ++i) {
        std::snprintf(item, sizeof item, "%d:%a ", pop->num[i], pop->freq[i]);
        outcome.design += item;
    }
    std::snprintf(item, sizeof item, "det %a", pop->det);
    outcome.design += item;
    outcome.evaluated = scans.evaluated();
    outcome.scanned = scans.scanned();
    outcome.disagreements = scans.disagreements();
    for (int i = 0; i < pop->np; ++i) PROTOC_destroy(&pop->pind[i]);
    POPROT_destroy(pop);
    std::free(pop);
    return outcome;
}

TEST(PrunedExchange, SameRunAsWithFullScansForEveryThreadCount) {
    std::vector<Problem> problems;
    problems.push_back({"directions p4", from_table(random_directions(400, 4, 11u), 100), true, true});
    problems.push_back({"polynomial p6", from_table(random_polynomial(500, 6, 12u), 100), false, true});
    problems.push_back({"directions p9", from_table(random_directions(800, 9, 13u), 60), true, true});
    problems.push_back({"surface 3 factors", from_table(response_surface(3, 11, 1.0), 100), true, true});
    problems.push_back({"surface large", from_table(response_surface(2, 41, 1e40), 100), true, true});
    problems.push_back({"surface small", from_table(response_surface(2, 41, 1e-40), 100), true, true});
    problems.push_back({"surface doubled", from_table(doubled(response_surface(2, 21, 1.0)), 100), true, true});
    problems.push_back({"rank above one p8", from_table(rank_above_one(3000, 8, 14u), 100), true, true});
    problems.push_back({"rank above one p13", from_table(rank_above_one(600, 13, 15u), 100), true, true});
    problems.push_back({"both signs p5", unchecked(symmetric_of_both_signs(300, 5, 16u), 100), false, false});
    fedorov_candidates *pk = nullptr;
    ASSERT_EQ(fedorov_candidates_read(FEDOROV_EXAMPLES_DIR "/pk/candidates.txt", 0, 8, 100, 1, &pk), FEDOROV_OK);
    problems.push_back({"pk example", SetPtr(pk), false, true});

    for (const Problem &problem : problems) {
        SCOPED_TRACE(problem.name);
        const RunOutcome full = run(problem, 1, false);
        for (int threads : thread_counts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const RunOutcome pruned = run(problem, threads, true);
            EXPECT_EQ(pruned.disagreements, 0);
            EXPECT_EQ(pruned.status, full.status);
            EXPECT_EQ(pruned.results, full.results);
            EXPECT_EQ(pruned.design, full.design);
            // Some matrices were left unread.
            if (problem.prunes) {
                EXPECT_LT(pruned.evaluated, pruned.scanned);
            }
        }
        EXPECT_GT(full.results.size(), 0u);
    }
}

}  // namespace
