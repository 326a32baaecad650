// The refinement of each criterion beside D's, side by side in one run:
//   - the PK model of examples/pk with the variance-sum error (p = 8; its
//     matrices from the model library) at every set of 4 of 24 grid times
//     (10,626 candidates):
//     D, then ED over S = 1, 10 and 100 scenarios of (ka, CL, V) drawn from
//     a log-normal prior (30 % coefficient of variation, a fixed seed; the
//     first scenario is the nominal values);
//   - the full quadratic in three factors on a 101^3 grid of [-1, 1]^3
//     (1,030,301 candidates, p = 10; fedorov-surfgen's numbers): D, Ds for
//     the six second-order terms (the four others a nuisance) and A with
//     W = I.
// For each: status, the exchange's iterations, the refinement's steps, the
// protocols, the efficiency bound b / max d of the criterion (from
// fedorov_criterion_certificate), the wall time of fedorov_optimise (the
// fastest of R runs), of its refinement (that time less the exchange's
// alone, D without refinement, measured in the same run), the refinement's
// time per iteration (steps + 1 scans of the candidates, each followed by
// the weights' polish), and the time of one certificate (the criterion's
// checks and one scan of its variance function over every candidate); the
// last columns set the total and the certificate against D's.
// Run: build/bench/criteria_bench [--threads T] [--repetitions R] [--skip-large]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fedorov.h"
#include "pk_scenarios.h"
#include "response_surface.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

fedorov_candidates *surface(int factors, int degree, int points) {
    const pkgen::ResponseSurface s(factors, degree, points);
    const int ncand = static_cast<int>(s.grid_size()), p = s.parameters();
    std::vector<int> ntps(ncand, factors);
    std::vector<double> times(static_cast<size_t>(ncand) * factors), fisher(static_cast<size_t>(ncand) * p * p);
    std::vector<double> x, f;
    for (int c = 0; c < ncand; c++) {
        s.point(c, x, f);
        for (int k = 0; k < factors; k++) times[static_cast<size_t>(c) * factors + k] = x[k];
        for (int r = 0; r < p; r++)
            for (int q = 0; q < p; q++) fisher[(static_cast<size_t>(c) * p + r) * p + q] = f[r] * f[q];
    }
    fedorov_candidates *cands = nullptr;
    if (fedorov_candidates_from_memory(ncand, p, factors, ntps.data(), times.data(), fisher.data(), &cands) !=
        FEDOROV_OK)
        std::exit(1);
    return cands;
}

struct Row {
    std::string name;
    const fedorov_candidates *cands;
    fedorov_criterion criterion;
};

double fastest_optimise(const fedorov_candidates *cands, const fedorov_criterion *criterion, int refine,
                        int threads, int repetitions, fedorov_design **kept) {
    fedorov_options options;
    fedorov_options_init(&options);
    options.threads = threads;
    options.refine = refine;
    options.criterion = criterion;
    double best = INFINITY;
    for (int r = 0; r < repetitions; r++) {
        fedorov_design *design = nullptr;
        const clock_type::time_point start = clock_type::now();
        fedorov_optimise(cands, &options, &design);
        best = std::min(best, seconds_since(start));
        if (kept != nullptr && r == repetitions - 1)
            *kept = design;
        else
            fedorov_design_free(design);
    }
    return best;
}

struct Timing {
    double total = 0.0, certificate = 0.0;
    double per_iteration = 0.0;  // D: the exchange's; the others: the refinement's
};

// One row; d: D's timing on the same problem (zero for D's own row, whose
// time per iteration is the exchange's: exchange seconds over its records).
Timing run_row(const Row &row, double exchange, int threads, int repetitions, const Timing &d) {
    fedorov_design *kept = nullptr;
    Timing t;
    t.total = fastest_optimise(row.cands, &row.criterion, 1, threads, repetitions, &kept);
    if (kept == nullptr || kept->nprot == 0) {
        std::printf("%-34s status %d\n", row.name.c_str(), kept != nullptr ? kept->status : -1);
        fedorov_design_free(kept);
        return t;
    }
    fedorov_criterion_figures figures{};
    t.certificate = INFINITY;
    for (int r = 0; r < repetitions; r++) {
        const clock_type::time_point start = clock_type::now();
        fedorov_criterion_certificate(row.cands, &row.criterion, kept->nprot, kept->candidates, kept->frequencies,
                                      threads, nullptr, &figures);
        t.certificate = std::min(t.certificate, seconds_since(start));
    }
    const double refinement = std::max(t.total - exchange, 0.0);
    t.per_iteration = d.total > 0.0 ? refinement / (kept->refine_steps + 1) : exchange / (kept->iterations + 1);
    char ratio[64] = "";
    if (d.total > 0.0)
        std::snprintf(ratio, sizeof ratio, "%7.2fx %7.2fx %8.2fx", t.total / d.total,
                      t.per_iteration / d.per_iteration, t.certificate / d.certificate);
    std::printf("%-34s %6d %5d %5d %5d  %.9f  %8.3f %8.3f %9.4f %9.4f  %s\n", row.name.c_str(), kept->status,
                kept->iterations, kept->refine_steps, kept->nprot, figures.efficiency_bound, t.total, refinement,
                t.per_iteration, t.certificate, ratio);
    fedorov_design_free(kept);
    return t;
}

}  // namespace

int main(int argc, char **argv) {
    int threads = 1, repetitions = 3;
    bool skip_large = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc)
            repetitions = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--skip-large") == 0)
            skip_large = true;
        else {
            std::fprintf(stderr, "usage: criteria_bench [--threads T] [--repetitions R] [--skip-large]\n");
            return 2;
        }
    }
    std::printf(
        "threads %d, fastest of %d runs; seconds: the optimisation, its refinement, per iteration (D:\n"
        "the exchange's, over its records; the others: the refinement's, over its scans), one\n"
        "certificate; then the total, the time per iteration and the certificate against D's\n\n",
        threads, repetitions);
    std::printf("%-34s %6s %5s %5s %5s  %-11s  %8s %8s %9s %9s  %8s %8s %9s\n", "problem, criterion", "status",
                "iter", "steps", "prot", "bound", "total", "refine", "per iter", "certif.", "total", "per iter",
                "certif.");

    // PK: 4 of 24 times, N = 400 samples.
    const std::vector<double> grid = {0.25, 0.5, 0.75, 1,  1.5, 2,  2.5, 3,  4,  5,  6,  7,
                                      8,    10,  12,   14, 16,  20, 24,  30, 36, 42, 48, 72};
    std::mt19937_64 random(20261221);
    std::normal_distribution<double> normal;
    std::vector<std::array<double, 3>> factors(100, {1.0, 1.0, 1.0});
    for (size_t s = 1; s < factors.size(); s++)
        for (double &f : factors[s]) f = std::exp(0.3 * normal(random));
    std::vector<fedorov_candidates *> scenarios = pkgen::pk_scenario_sets(grid, 4, 400, factors);
    if (scenarios.size() != factors.size()) return 1;
    fedorov_candidates *nominal = scenarios[0];
    std::vector<Row> rows;
    Row d{"PK 4 of 24 (10,626), D", nominal, {}};
    fedorov_criterion_init(&d.criterion);
    rows.push_back(d);
    for (int s : {1, 10, 100}) {
        Row ed{"PK 4 of 24, ED S = " + std::to_string(s), nominal, {}};
        fedorov_criterion_init(&ed.criterion);
        ed.criterion.kind = FEDOROV_CRITERION_ED;
        ed.criterion.nscenarios = s;
        ed.criterion.scenarios = scenarios.data();
        rows.push_back(ed);
    }
    const double pk_exchange = fastest_optimise(nominal, nullptr, 0, threads, repetitions, nullptr);
    const Timing pk_d = run_row(rows[0], pk_exchange, threads, repetitions, Timing{});
    for (size_t i = 1; i < rows.size(); i++) run_row(rows[i], pk_exchange, threads, repetitions, pk_d);

    if (!skip_large) {
        fedorov_candidates *large = surface(3, 2, 101);
        // 1, x, y, z, x^2, xy, xz, y^2, yz, z^2: the second-order terms are 5..10.
        const int second_order[] = {5, 6, 7, 8, 9, 10};
        Row sd{"quadratic 101^3 (1,030,301), D", large, {}};
        fedorov_criterion_init(&sd.criterion);
        Row ds{"quadratic 101^3, Ds second order", large, {}};
        fedorov_criterion_init(&ds.criterion);
        ds.criterion.kind = FEDOROV_CRITERION_DS;
        ds.criterion.ninterest = 6;
        ds.criterion.interest = second_order;
        Row a{"quadratic 101^3, A (W = I)", large, {}};
        fedorov_criterion_init(&a.criterion);
        a.criterion.kind = FEDOROV_CRITERION_A;
        const double exchange = fastest_optimise(large, nullptr, 0, threads, repetitions, nullptr);
        const Timing surface_d = run_row(sd, exchange, threads, repetitions, Timing{});
        run_row(ds, exchange, threads, repetitions, surface_d);
        run_row(a, exchange, threads, repetitions, surface_d);
        fedorov_candidates_free(large);
    }
    for (fedorov_candidates *s : scenarios) fedorov_candidates_free(s);
    return 0;
}
