// The exchange algorithm alone and followed by the refinement, side by side
// in one run, on problems whose optimum is hard to reach or to prove:
//   - the PK example (examples/pk, p = 8, population Fisher matrices);
//   - polynomial regression of degrees 1 to 6 on 2,001 points of [-1, 1],
//     against the exact optimum (weights 1/(d+1) on the roots of
//     (1 - x^2) P'_d(x));
//   - the full quadratic in three factors on grids of 47^3 and 101^3
//     points of [-1, 1]^3 (103,823 and 1,030,301 candidates, p = 10);
//   - the full cubic in two factors on a 317^2 grid (100,489, p = 10).
// The grids are the candidates fedorov-polygen and fedorov-surfgen write,
// built here in memory with the same code and numbers (the 101^3 file is
// 2 GB). For each problem and method: status, exchange iterations /
// refinement steps, protocols, the bound p / max d, the D-efficiency against
// the exact optimum where there is one, and the wall time of
// fedorov_optimise, the fastest of R runs (3 by default; the candidate set is
// built before the clock starts). The refinement's own time is the
// difference of the two columns.
// Run: build/bench/refine_bench [--threads T] [--repetitions R] [--skip-large]
//      (from the source tree, or give --examples DIR); --candidates FILE P N
//      adds a candidate file of your own, first; --only TEXT runs the problems
//      whose name holds TEXT.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fedorov.h"
#include "response_surface.h"

namespace {

struct Problem {
    std::string name;
    fedorov_candidates *cands = nullptr;
    int degree = 0;  // polynomial regression of this degree, else 0
    double step = 0.0;
};

struct Outcome {
    int status = 0, iterations = 0, refine_steps = 0, nprot = 0, reductions = 0;
    double bound = 0.0, seconds = 0.0, efficiency = NAN, worst_distance = NAN;
    bool ok = false;
};

fedorov_candidates *from_rank_one(const std::vector<std::vector<double>> &times,
                                  const std::vector<std::vector<double>> &regressors, int samples) {
    const int ncand = static_cast<int>(times.size()), p = static_cast<int>(regressors[0].size());
    std::vector<int> ntps(ncand);
    std::vector<double> all_times, fisher(static_cast<size_t>(ncand) * p * p);
    for (int c = 0; c < ncand; c++) {
        ntps[c] = static_cast<int>(times[c].size());
        all_times.insert(all_times.end(), times[c].begin(), times[c].end());
        for (int r = 0; r < p; r++)
            for (int s = 0; s < p; s++)
                fisher[(static_cast<size_t>(c) * p + r) * p + s] = regressors[c][r] * regressors[c][s];
    }
    fedorov_candidates *cands = nullptr;
    if (fedorov_candidates_from_memory(ncand, p, samples, ntps.data(), all_times.data(), fisher.data(), &cands) !=
        FEDOROV_OK)
        std::exit(1);
    return cands;
}

// One candidate per grid point; N = number of times per candidate, so that
// the matrices stay f f'.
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

// fedorov-polygen's grid: (1, x, ..., x^d) on points values of [-1, 1].
fedorov_candidates *polynomial(int degree, int points) {
    std::vector<std::vector<double>> times, regressors;
    for (int i = 0; i < points; i++) {
        const int last = points - 1;
        const double x = (-1.0 * (last - i) + 1.0 * i) / last;
        std::vector<double> f(degree + 1, 1.0);
        for (int k = 1; k <= degree; k++) f[k] = f[k - 1] * x;
        times.push_back({x});
        regressors.push_back(f);
    }
    return from_rank_one(times, regressors, 1);
}

double legendre(int n, double x) {
    if (n == 0) return 1.0;
    double previous = 1.0, current = x;
    for (int k = 1; k < n; k++) {
        const double next = ((2 * k + 1) * x * current - k * previous) / (k + 1);
        previous = current;
        current = next;
    }
    return current;
}

// Roots of (1 - x^2) P'_d(x) = d (P_{d-1}(x) - x P_d(x)), by bisection.
std::vector<double> exact_support(int d) {
    auto g = [d](double x) { return legendre(d - 1, x) - x * legendre(d, x); };
    std::vector<double> roots = {-1.0};
    const int cells = 200000;
    for (int i = 1; i < cells - 1; i++) {
        double a = -1.0 + 2.0 * i / cells, b = -1.0 + 2.0 * (i + 1) / cells;
        if ((g(a) < 0) == (g(b) < 0)) continue;
        for (int k = 0; k < 100; k++) {
            const double mid = 0.5 * (a + b);
            ((g(a) < 0) == (g(mid) < 0) ? a : b) = mid;
        }
        roots.push_back(0.5 * (a + b));
    }
    roots.push_back(1.0);
    return roots;
}

// log det of sum w_i f(x_i) f(x_i)', Gaussian elimination in long double.
double polynomial_log_det(int d, const std::vector<double> &x, const std::vector<double> &w) {
    const int p = d + 1;
    std::vector<long double> m(p * p, 0.0L);
    for (size_t i = 0; i < x.size(); i++)
        for (int r = 0; r < p; r++)
            for (int c = 0; c < p; c++) m[r * p + c] += w[i] * std::pow(static_cast<long double>(x[i]), r + c);
    long double sum = 0.0L;
    for (int k = 0; k < p; k++) {
        sum += std::log(m[k * p + k]);
        for (int r = k + 1; r < p; r++) {
            const long double f = m[r * p + k] / m[k * p + k];
            for (int c = k; c < p; c++) m[r * p + c] -= f * m[k * p + c];
        }
    }
    return static_cast<double>(sum);
}

Outcome run(const Problem &problem, bool refine, int threads) {
    fedorov_options options;
    fedorov_options_init(&options);
    options.threads = threads;
    options.refine = refine ? 1 : 0;
    fedorov_design *design = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int status = fedorov_optimise(problem.cands, &options, &design);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.status = status;
    if (design == nullptr) return out;
    out.iterations = design->iterations;
    out.refine_steps = design->refine_steps;
    out.reductions = design->reductions;
    out.nprot = design->nprot;
    if (design->nprot > 0) {
        fedorov_certificate certificate;
        if (fedorov_certificate_compute(problem.cands, design->nprot, design->candidates, design->frequencies,
                                        threads, nullptr, &certificate) == FEDOROV_OK)
            out.bound = certificate.efficiency_bound;
        if (problem.degree > 0) {
            const int d = problem.degree;
            const PROTOC *records = fedorov_candidates_records(problem.cands);
            std::vector<double> x, w;
            for (int i = 0; i < design->nprot; i++) {
                x.push_back(records[design->candidates[i] - 1].tps[0]);
                w.push_back(design->frequencies[i]);
            }
            const std::vector<double> exact = exact_support(d);
            out.efficiency = std::exp((polynomial_log_det(d, x, w) -
                                       polynomial_log_det(d, exact, std::vector<double>(d + 1, 1.0 / (d + 1)))) /
                                      (d + 1));
            // Furthest support point from the exact support, and exact
            // point from the design's, in grid steps.
            double worst = 0.0;
            for (double xi : x) {
                double nearest = INFINITY;
                for (double e : exact) nearest = std::min(nearest, std::fabs(xi - e));
                worst = std::max(worst, nearest);
            }
            for (double e : exact) {
                double nearest = INFINITY;
                for (double xi : x) nearest = std::min(nearest, std::fabs(xi - e));
                worst = std::max(worst, nearest);
            }
            out.worst_distance = worst / problem.step;
        }
    }
    out.ok = out.bound >= 0.999999 &&
             (problem.degree == 0 || (out.efficiency >= 0.99999 && out.worst_distance <= 1.0 + 1e-9));
    fedorov_design_free(design);
    return out;
}

void print(const Problem &problem, const char *method, const Outcome &o) {
    std::printf("%-28s %-9s %6d %6d %6d %6d ", problem.name.c_str(), method, o.status, o.iterations,
                o.refine_steps, o.nprot);
    if (o.nprot > 0)
        std::printf("%12.9f ", o.bound);
    else
        std::printf("%12s ", "no design");
    if (std::isnan(o.efficiency))
        std::printf("%12s %8s", "-", "-");
    else
        std::printf("%12.9f %8.3f", o.efficiency, o.worst_distance);
    std::printf(" %10.5f\n", o.seconds);
}

}  // namespace

// The exchange's own failure messages on the fine grids (the protocol limit,
// the frequency optimisation) are expected here: the table gives the status.
void quiet(void *, const char *) {}

int main(int argc, char **argv) {
    fedorov_set_message_handler(quiet, nullptr);
    int threads = 0, repetitions = 3;
    bool skip_large = false;
    std::string examples = "examples", only;
    struct ExtraFile {
        std::string path;
        int p, samples;
    };
    std::vector<ExtraFile> extra;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repetitions") && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--skip-large"))
            skip_large = true;
        else if (!std::strcmp(argv[i], "--examples") && i + 1 < argc)
            examples = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--candidates") && i + 3 < argc) {
            extra.push_back({argv[i + 1], std::atoi(argv[i + 2]), std::atoi(argv[i + 3])});
            i += 3;
        } else {
            std::fprintf(stderr,
                         "usage: refine_bench [--threads T] [--repetitions R] [--skip-large] [--examples DIR] "
                         "[--only TEXT] [--candidates FILE P N]...\n");
            return 2;
        }
    }
    std::vector<Problem> problems;
    for (const ExtraFile &file : extra) {
        Problem problem;
        problem.name = file.path.substr(file.path.find_last_of('/') + 1);
        if (fedorov_candidates_read(file.path.c_str(), 0, file.p, file.samples, threads, &problem.cands) !=
            FEDOROV_OK)
            return 1;
        problems.push_back(problem);
    }
    {
        Problem pk;
        pk.name = "pk (375, p=8)";
        const std::string path = examples + "/pk/candidates.txt";
        if (fedorov_candidates_read(path.c_str(), 0, 8, 1200, threads, &pk.cands) != FEDOROV_OK) {
            std::fprintf(stderr, "refine_bench: cannot read %s (give --examples DIR)\n", path.c_str());
            return 1;
        }
        problems.push_back(pk);
    }
    for (int d = 1; d <= 6; d++) {
        Problem poly;
        poly.name = "poly deg " + std::to_string(d) + " (2001)";
        poly.cands = polynomial(d, 2001);
        poly.degree = d;
        poly.step = 2.0 / 2000;
        problems.push_back(poly);
    }
    if (!skip_large) {
        Problem cubic;
        cubic.name = "cubic 2f 317^2 (100489)";
        cubic.cands = surface(2, 3, 317);
        problems.push_back(cubic);
        Problem medium;
        medium.name = "quadratic 3f 47^3 (103823)";
        medium.cands = surface(3, 2, 47);
        problems.push_back(medium);
        Problem quadratic;
        quadratic.name = "quadratic 3f 101^3 (1030301)";
        quadratic.cands = surface(3, 2, 101);
        problems.push_back(quadratic);
    }

    std::printf("%-28s %-9s %6s %6s %6s %6s %12s %12s %8s %10s\n", "problem", "method", "status", "iter", "steps",
                "nprot", "p/max d", "D-eff", "dist", "seconds");
    bool all = true;
    for (const Problem &problem : problems) {
        if (!only.empty() && problem.name.find(only) == std::string::npos) {
            fedorov_candidates_free(problem.cands);
            continue;
        }
        // The fastest of a few runs each, so that the difference is the
        // refinement's time and not the machine's noise.
        Outcome faithful = run(problem, false, threads), refined = run(problem, true, threads);
        for (int r = 1; r < repetitions; r++) {
            faithful.seconds = std::min(faithful.seconds, run(problem, false, threads).seconds);
            refined.seconds = std::min(refined.seconds, run(problem, true, threads).seconds);
        }
        print(problem, "exchange", faithful);
        print(problem, "refined", refined);
        std::printf("%-28s %-9s refinement adds %.3f ms (%+.1f %% over the exchange)%s\n", "", "",
                    1e3 * (refined.seconds - faithful.seconds),
                    faithful.seconds > 0 ? 100.0 * (refined.seconds - faithful.seconds) / faithful.seconds : 0.0,
                    refined.ok ? "" : "  ** target missed **");
        all = all && refined.ok;
        fedorov_candidates_free(problem.cands);
    }
    std::printf("%s\n", all ? "every refined design meets its target" : "SOME TARGET MISSED");
    return all ? 0 : 1;
}
