#include "parallel/threads.h"

namespace fedorov {
namespace {

thread_local int run_threads = 0;  // 0: no scope is live
thread_local double run_grain = default_thread_grain;

}  // namespace

int default_thread_count() {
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
