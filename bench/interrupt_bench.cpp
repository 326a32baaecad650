// How soon a run stops once its host asks, side by side in one run: the
// progress callback (asked between records only, the one way before the
// interrupt check) against the interrupt check (fedorov_options.interrupt,
// asked inside the long steps). Three full-rank candidates of order p
// (diagonal entries near 1), a run from the first; the host's answer turns
// to stop `after` seconds into the run, and the figure is the time from then
// to the return of fedorov_optimise. Also the time of one uninterrupted
// iteration, from which the warning for a large p takes its threshold.
// Run: build/bench/interrupt_bench [--after SECONDS] [--threads T] [P...]
//      (default: after 1 s, one thread, p = 500, 1000, 2000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fedorov.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Set {
    fedorov_candidates *set = nullptr;
    explicit Set(int p) {
        const std::size_t order = static_cast<std::size_t>(p);
        std::vector<double> fisher(3 * order * order);
        for (int c = 0; c < 3; c++)
            for (std::size_t i = 0; i < order; i++)
                for (std::size_t j = 0; j <= i; j++)
                    fisher[c * order * order + i * order + j] = fisher[c * order * order + j * order + i] =
                        i == j ? 1.0 + 0.01 * c : 1e-3 * std::sin(static_cast<double>(i + 2 * j + c));
        const int ntps[3] = {1, 1, 1};
        const double times[3] = {0, 1, 2};
        if (fedorov_candidates_from_memory(3, p, 1, ntps, times, fisher.data(), &set) != FEDOROV_OK) std::exit(1);
    }
    ~Set() { fedorov_candidates_free(set); }
};

struct Deadline {
    Clock::time_point at;
    bool due() const { return Clock::now() >= at; }
};

int progress_stops(void *context, int, int, double) { return static_cast<Deadline *>(context)->due() ? 1 : 0; }
int check_stops(void *context) { return static_cast<Deadline *>(context)->due() ? 1 : 0; }
int never(void *, int, int, double) { return 0; }

void quiet(void *, const char *) {}

// Seconds from the deadline to the return; or, with after < 0, the run's
// whole time.
double stop_latency(const Set &set, int threads, double after, bool inside) {
    fedorov_options options;
    fedorov_options_init(&options);
    const int start[1] = {1};
    options.ninit = 1;
    options.init = start;
    options.threads = threads;
    options.message_handler = quiet;
    Deadline deadline{Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(after < 0 ? 1e9 : after))};
    if (inside) {
        options.interrupt = check_stops;
        options.interrupt_context = &deadline;
    } else {
        options.progress = after < 0 ? never : progress_stops;
        options.progress_context = &deadline;
    }
    const Clock::time_point begun = Clock::now();
    fedorov_design *design = nullptr;
    fedorov_optimise(set.set, &options, &design);
    fedorov_design_free(design);
    if (after < 0) return seconds_since(begun);
    return std::chrono::duration<double>(Clock::now() - deadline.at).count();
}

}  // namespace

int main(int argc, char **argv) {
    double after = 1.0;
    int threads = 1;
    std::vector<int> orders;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--after") == 0 && i + 1 < argc)
            after = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            orders.push_back(std::atoi(argv[i]));
    }
    if (orders.empty()) orders = {500, 1000, 2000};
    std::printf("%6s %22s %28s %28s\n", "p", "whole run (s)", "stop: progress callback (s)",
                "stop: interrupt check (s)");
    for (int p : orders) {
        const Set set(p);
        const double whole = p <= 1000 ? stop_latency(set, threads, -1, false) : NAN;
        const double between = stop_latency(set, threads, after, false);
        const double inside = stop_latency(set, threads, after, true);
        std::printf("%6d %22.3f %28.3f %28.4f\n", p, whole, between, inside);
    }
    return 0;
}
