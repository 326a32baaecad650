/*
 * Splits a job into numbered parts over a pool of threads and settles how many threads and what
 * grain a run uses. The caller's thread runs part 0 and worker k runs part k, woken by a
 * generation counter that advances once per split. Thread count, grain and current pool are
 * thread-local, set by scope objects that must end in reverse order of their creation, so a worker
 * does not inherit its caller's settings.
 */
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
    // An out-of-range number sets errno, which is why it is cleared first; trailing text as in
    // "4x" leaves end short of the terminator.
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
    // Written as !(value > 0.0) so that NaN is refused as well; "1e999" overflows to infinity and
    // fails isfinite.
    if (*end != '\0' || !(value > 0.0) || !std::isfinite(value)) return default_thread_grain;
    return value;
}

double initial_grain() {
    static const double grain = environment_grain();
    return grain;
}

thread_local int run_threads = 0;  // 0: no scope is live
thread_local ThreadPool *run_pool = nullptr;
thread_local double run_grain = initial_grain();

}  // namespace

int default_thread_count() {
    static const int from_environment = environment_threads();
    if (from_environment > 0) return from_environment;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    // Caps only the automatic choice: 4 cores give 4, 16 give 8. An explicit request may go up to
    // max_threads.
    return cores < 8 ? static_cast<int>(cores) : 8;
}

int resolve_thread_count(int requested) {
    if (requested <= 0) return default_thread_count();
    return requested < max_threads ? requested : max_threads;
}

int current_thread_count() { return run_threads > 0 ? run_threads : default_thread_count(); }

double current_thread_grain() { return run_grain; }

ThreadCountScope::ThreadCountScope(int requested, double grain)
    : saved_threads_(run_threads), saved_grain_(run_grain) {
    run_threads = resolve_thread_count(requested);
    // A grain of zero or less keeps the enclosing scope's value.
    if (grain > 0.0) run_grain = grain;
}

ThreadCountScope::~ThreadCountScope() {
    run_threads = saved_threads_;
    run_grain = saved_grain_;
}

ThreadPool *current_thread_pool() { return run_pool; }

ThreadPoolScope::ThreadPoolScope() {
    // A nested scope leaves the outer scope's pool in place and does not become its owner, so its
    // end does not clear run_pool.
    if (run_pool != nullptr) return;
    run_pool = &pool_;
    owner_ = true;
}

ThreadPoolScope::~ThreadPoolScope() {
    if (owner_) run_pool = nullptr;
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_) worker.join();
}

bool ThreadPool::start_workers(int count) {
    try {
        workers_.reserve(static_cast<std::size_t>(count));
        while (static_cast<int>(workers_.size()) < count) {
            const int part = static_cast<int>(workers_.size()) + 1;
            // A worker started now has seen every split so far.
            workers_.emplace_back([this, part, seen = generation_] { work(part, seen); });
        }
    } catch (...) {
        return false;  // the workers started so far stay, for smaller splits
    }
    return true;
}

// Returns false before any part has been called, either because a split is already running on this
// pool or because workers could not be started; the caller still has the whole job to do. On true,
// every part has finished, so job need only live for the call.
bool ThreadPool::run(int parts, void (*call)(const void *, int), const void *job) {
    if (running_) return false;
    if (static_cast<int>(workers_.size()) < parts - 1 && !start_workers(parts - 1)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        job_ = job;
        parts_ = parts;
        // Counts only the workers taking part: with 3 workers and parts = 2 it is 1, and workers 2
        // and 3 wake, skip and leave it alone.
        remaining_ = parts - 1;
        ++generation_;
        running_ = true;
    }
    wake_.notify_all();
    call(job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return remaining_ == 0; });
    running_ = false;
    return true;
}

void ThreadPool::work(int part, unsigned long seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Comparing generations guards against spurious wakeups and against running the same split
        // twice.
        wake_.wait(lock, [this, seen] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        if (part >= parts_) continue;
        void (*const call)(const void *, int) = call_;
        const void *const job = job_;
        // Released during the call so that the parts can run at the same time.
        lock.unlock();
        call(job, part);
        lock.lock();
        if (--remaining_ == 0) done_.notify_one();
    }
}

}  // namespace fedorov
