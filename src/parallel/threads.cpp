#include "parallel/threads.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fedorov {
namespace {

// FEDOROV_THREADS: an integer 1 .. max_threads, else 0 (unset or not such an
// integer: ignored, as OpenMP ignores a bad OMP_NUM_THREADS).
int environment_threads() {
    const char *text = std::getenv("FEDOROV_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > max_threads) return 0;
    return static_cast<int>(value);
}

// FEDOROV_THREAD_GRAIN: a positive finite number, else the default. Tests set
// it low so that small problems are split over threads too.
double environment_grain() {
    const char *text = std::getenv("FEDOROV_THREAD_GRAIN");
    if (text == nullptr || *text == '\0') return default_thread_grain;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value > 0.0) || !std::isfinite(value)) return default_thread_grain;
    return value;
}

double initial_grain() {
    static const double grain = environment_grain();
    return grain;
}

thread_local int run_threads = 0;  // 0: no scope is live
thread_local double run_grain = initial_grain();

}  // namespace

int default_thread_count() {
    static const int from_environment = environment_threads();
    if (from_environment > 0) return from_environment;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < 8 ? static_cast<int>(cores) : 8;
}

int resolve_thread_count(int requested) {
    if (requested <= 0) return default_thread_count();
    return requested < max_threads ? requested : max_threads;
}

int current_thread_count() { return run_threads > 0 ? run_threads : default_thread_count(); }

double current_thread_grain() { return run_grain; }

thread_count_scope::thread_count_scope(int requested, double grain)
    : saved_threads_(run_threads), saved_grain_(run_grain) {
    run_threads = resolve_thread_count(requested);
    if (grain > 0.0) run_grain = grain;
}

thread_count_scope::~thread_count_scope() {
    run_threads = saved_threads_;
    run_grain = saved_grain_;
}

}  // namespace fedorov
