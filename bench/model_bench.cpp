// The model library's candidates, side by side in one run, for three
// problems: (a) the one-compartment oral model, 4 of 48 times (194,580
// candidates, p = 8); (b) the two-compartment infusion, 2 to 5 of 24 times
// (55,430); (c) the PK/PD model, 3 of 24 times for both responses (2,024,
// p = 10). For each: the candidates built one at a time (each its own build
// of one candidate: the per-time quantities computed for every candidate, as
// a caller without the grid's table would), then the whole set on 1 and on 8
// threads (ns per candidate; times the threads, the cost per candidate per
// thread), and from the model to the certified design (the build, the
// engine's set, the exchange and the refinement to max d <= p (1 + 1e-6), on
// 8 threads). Each figure is the median of --repetitions runs (default 5).
//
//   build/bench/model_bench [--repetitions R] [--threads T]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <time.h>
#include <string>
#include <vector>

#include "fedorov_model.h"

namespace {

struct Problem {
    const char *name;
    fedorov_model *model;
    std::vector<double> grid;
    std::vector<int> responses;
    int min_samples, max_samples;
    int N;  // samples in all
};

double seconds(const std::function<void()> &f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's CPU time (user and system, every thread) that f takes: on a
// shared machine, the work itself, without the time spent waiting for a CPU.
double cpu_seconds(const std::function<void()> &f) {
    timespec a, b;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    f();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return (b.tv_sec - a.tv_sec) + 1e-9 * (b.tv_nsec - a.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void must(bool ok, const char *what, const char *message) {
    if (ok) return;
    std::fprintf(stderr, "model_bench: %s: %s\n", what, message);
    std::exit(1);
}

fedorov_model *oral_one_compartment() {
    fedorov_model *m = nullptr;
    const fedorov_model_structure s{1, FEDOROV_INPUT_FIRST_ORDER, FEDOROV_ELIMINATION_CL, 0,
                                    0, FEDOROV_EFFECT_NONE};
    const fedorov_dose dose{0, 100, 0};
    const fedorov_arm arm{nullptr, 1, &dose, 0};
    fedorov_model_create(&m);
    const bool ok = fedorov_model_set_structure(m, &s) == 0 && fedorov_model_set_parameter(m, "ka", 1.5, 1) == 0 &&
                    fedorov_model_set_parameter(m, "CL", 2, 1) == 0 &&
                    fedorov_model_set_parameter(m, "V", 20, 1) == 0 &&
                    fedorov_model_set_random_effect(m, "ka", FEDOROV_IIV_EXPONENTIAL, 0.25, 1) == 0 &&
                    fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, 0.09, 1) == 0 &&
                    fedorov_model_set_random_effect(m, "V", FEDOROV_IIV_EXPONENTIAL, 0.04, 1) == 0 &&
                    fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED, 0.01, 1, 0.01, 1) == 0 &&
                    fedorov_model_add_arm(m, &arm) == 0;
    must(ok, "model (a)", fedorov_model_message(m));
    return m;
}

fedorov_model *infusion_two_compartments() {
    fedorov_model *m = nullptr;
    const fedorov_model_structure s{2, FEDOROV_INPUT_INFUSION, FEDOROV_ELIMINATION_CL, 0, 0, FEDOROV_EFFECT_NONE};
    const fedorov_dose dose{0, 1000, 1};
    const fedorov_arm arm{nullptr, 1, &dose, 0};
    fedorov_model_create(&m);
    const bool ok = fedorov_model_set_structure(m, &s) == 0 && fedorov_model_set_parameter(m, "CL", 10, 1) == 0 &&
                    fedorov_model_set_parameter(m, "V", 30, 1) == 0 &&
                    fedorov_model_set_parameter(m, "Q2", 15, 1) == 0 &&
                    fedorov_model_set_parameter(m, "V2", 100, 1) == 0 &&
                    fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, 0.09, 1) == 0 &&
                    fedorov_model_set_random_effect(m, "V", FEDOROV_IIV_EXPONENTIAL, 0.09, 1) == 0 &&
                    fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED, 0.25, 1, 0.01, 1) == 0 &&
                    fedorov_model_add_arm(m, &arm) == 0;
    must(ok, "model (b)", fedorov_model_message(m));
    return m;
}

fedorov_model *pkpd_emax() {
    fedorov_model *m = nullptr;
    const fedorov_model_structure s{1, FEDOROV_INPUT_BOLUS, FEDOROV_ELIMINATION_CL, 0, 0, FEDOROV_EFFECT_EMAX};
    const fedorov_dose dose{0, 100, 0};
    const fedorov_arm arm{nullptr, 1, &dose, 0};
    fedorov_model_create(&m);
    const bool ok =
        fedorov_model_set_structure(m, &s) == 0 && fedorov_model_set_parameter(m, "CL", 2, 1) == 0 &&
        fedorov_model_set_parameter(m, "V", 10, 1) == 0 && fedorov_model_set_parameter(m, "E0", 10, 1) == 0 &&
        fedorov_model_set_parameter(m, "Emax", 50, 1) == 0 && fedorov_model_set_parameter(m, "EC50", 5, 1) == 0 &&
        fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, 0.09, 1) == 0 &&
        fedorov_model_set_random_effect(m, "V", FEDOROV_IIV_EXPONENTIAL, 0.04, 1) == 0 &&
        fedorov_model_set_random_effect(m, "EC50", FEDOROV_IIV_EXPONENTIAL, 0.16, 1) == 0 &&
        fedorov_model_set_error(m, 1, FEDOROV_ERROR_PROPORTIONAL, 0, 0, 0.01, 1) == 0 &&
        fedorov_model_set_error(m, 2, FEDOROV_ERROR_ADDITIVE, 4, 1, 0, 0) == 0 &&
        fedorov_model_add_arm(m, &arm) == 0;
    must(ok, "model (c)", fedorov_model_message(m));
    return m;
}

fedorov_sampling_group group_of(const Problem &p) {
    fedorov_sampling_group g{};
    g.nresponses = static_cast<int>(p.responses.size());
    g.responses = p.responses.data();
    g.ntimes = static_cast<int>(p.grid.size());
    g.times = p.grid.data();
    g.min_samples = p.min_samples;
    g.max_samples = p.max_samples;
    return g;
}

// Builds the problem's candidates on threads; returns the seconds.
double build(const Problem &p, int threads, fedorov_model_candidates *c) {
    const fedorov_sampling_group g = group_of(p);
    fedorov_model_candidate_options o;
    fedorov_model_candidate_options_init(&o);
    o.threads = threads;
    int status = 0;
    const double s = seconds([&] { status = fedorov_model_candidates_build(c, p.model, 1, &g, &o); });
    must(status == FEDOROV_OK, p.name, fedorov_model_candidates_message(c));
    return s;
}

// The first `limit` candidates of the set, each built alone (a group whose
// grid is its times, all of them required): seconds per candidate.
double one_at_a_time(const Problem &p, const fedorov_model_candidates *all, int limit) {
    fedorov_model_candidates *single = nullptr;
    fedorov_model_candidates_create(&single);
    fedorov_model_candidate_options o;
    fedorov_model_candidate_options_init(&o);
    o.threads = 1;
    const int per_time = static_cast<int>(p.responses.size());
    const double s = seconds([&] {
        for (int k = 1; k <= limit; k++) {
            const int n = fedorov_model_candidates_nsamples(all, k) / per_time;
            const double *t = fedorov_model_candidates_times(all, k);
            fedorov_sampling_group g = group_of(p);
            g.ntimes = n;
            g.times = t;
            g.min_samples = g.max_samples = n;
            g.nrequired = n;
            g.required = t;
            must(fedorov_model_candidates_build(single, p.model, 1, &g, &o) == FEDOROV_OK, p.name,
                 fedorov_model_candidates_message(single));
        }
    });
    fedorov_model_candidates_free(single);
    return s / limit;
}

}  // namespace

int main(int argc, char **argv) {
    int repetitions = 5, threads = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repetitions") == 0) repetitions = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--threads") == 0) threads = std::max(1, std::atoi(argv[i + 1]));
    }
    std::vector<double> hours48,
        grid24 = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 24, 28, 32, 36, 40, 44, 48};
    for (int h = 1; h <= 48; h++) hours48.push_back(h);
    std::vector<Problem> problems = {
        {"(a) 1-cpt oral, 4 of 48", oral_one_compartment(), hours48, {1}, 4, 4, 1200},
        {"(b) 2-cpt infusion, 2-5 of 24", infusion_two_compartments(), grid24, {1}, 2, 5, 1200},
        {"(c) PK/PD Emax, 3 of 24, C+E", pkpd_emax(), grid24, {1, 2}, 3, 3, 1200},
    };
    std::printf("Model library: candidates and certified designs (median of %d runs; %d threads)\n\n", repetitions,
                threads);
    std::printf("%-30s %8s %3s %4s %11s %9s %9s %9s %9s %9s %9s\n", "problem", "cands", "p", "smp", "1-at-a-time",
                "1 thread", "1 thr cpu", "T threads", "T thr cpu", "certified", "bound");
    std::printf("%-30s %8s %3s %4s %11s %9s %9s %9s %9s %9s %9s\n", "", "", "", "", "ns/cand", "ns/cand",
                "ns/cand", "ns/cand", "ns/cand", "s", "p/max d");
    for (const Problem &p : problems) {
        fedorov_model_candidates *c = nullptr;
        fedorov_model_candidates_create(&c);
        std::vector<double> one, one_cpu, many, many_cpu, whole;
        double bound = 0.0;
        for (int r = 0; r < repetitions; r++) {
            one_cpu.push_back(cpu_seconds([&] { one.push_back(build(p, 1, c)); }));
            many_cpu.push_back(cpu_seconds([&] { many.push_back(build(p, threads, c)); }));
            // The model to the certified design: build, engine set, exchange,
            // refinement.
            fedorov_options options;
            fedorov_options_init(&options);
            options.refine = 1;
            options.threads = threads;
            fedorov_design *design = nullptr;
            int status = 0;
            whole.push_back(seconds([&] {
                build(p, threads, c);
                status = fedorov_model_candidates_optimise(c, p.N, &options, &design);
            }));
            must(status == FEDOROV_OK && design, p.name, "the optimisation failed");
            bound = design->npar / design->max_variance;
            fedorov_design_free(design);
        }
        const int count = fedorov_model_candidates_count(c);
        const int limit = std::min(count, 2000);
        std::vector<double> single;
        for (int r = 0; r < std::min(repetitions, 3); r++) single.push_back(one_at_a_time(p, c, limit));
        std::printf("%-30s %8d %3d %4d %11.0f %9.0f %9.0f %9.0f %9.0f %9.3f %9.7f\n", p.name, count,
                    fedorov_model_candidates_npar(c), fedorov_model_candidates_largest_nsamples(c),
                    median(single) * 1e9, median(one) * 1e9 / count, median(one_cpu) * 1e9 / count,
                    median(many) * 1e9 / count, median(many_cpu) * 1e9 / count, median(whole), bound);
        fedorov_model_candidates_free(c);
        fedorov_model_free(p.model);
    }
    std::printf(
        "\n1-at-a-time: the first 2,000 candidates, each its own build (1 thread); 1 thread, T\n"
        "threads: wall time per candidate; cpu: the process's CPU time per candidate (every\n"
        "thread: the cost per candidate per thread); certified: the model to the design\n"
        "certified to max d <= p (1 + 1e-6) (build, engine set, exchange, refinement; wall).\n");
    return 0;
}
