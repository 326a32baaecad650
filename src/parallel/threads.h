// Thread counts and the one way the library splits work across threads: a
// fixed partition of an index range, part 0 on the calling thread, every
// part's result combined afterwards by the caller in part order. Results then
// never depend on the number of threads or on their timing.
#ifndef FEDOROV_PARALLEL_THREADS_H
#define FEDOROV_PARALLEL_THREADS_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace fedorov {

// Most threads the library ever runs for one operation.
constexpr int max_threads = 256;

// The library's default thread count, used when a caller passes 0: the
// environment's FEDOROV_THREADS when it is an integer 1 .. max_threads (the
// one way to set it for callers without a thread argument, FedorovInit_R
// through .C), else the machine's cores as the standard library reports them,
// at most 8 (the scan and the reader are bound by memory bandwidth beyond),
// 1 when unknown. The environment is read once.
int default_thread_count();

// 0 means the default; otherwise the count itself, within 1 .. max_threads.
int resolve_thread_count(int requested);

// The thread count of the run in progress on this thread, for the steps whose
// C signature carries none (ajout inside the exchange loop): the one set by
// the innermost live ThreadCountScope, else the default.
int current_thread_count();

// Work (in multiply-adds or bytes, as the operation counts it) worth a
// thread of its own: several times what starting one costs, so that small
// problems stay on the calling thread.
constexpr double default_thread_grain = 1 << 18;

// The grain of the run in progress on this thread: the innermost scope's,
// else the environment's FEDOROV_THREAD_GRAIN when it is a positive number,
// else default_thread_grain.
double current_thread_grain();

// Sets the thread count (and the grain, when positive: tests lower it so that
// small problems are split too; else it stays) of the run on this thread for
// its lifetime.
class ThreadCountScope {
public:
    explicit ThreadCountScope(int requested, double grain = 0.0);
    ~ThreadCountScope();
    ThreadCountScope(const ThreadCountScope &) = delete;
    ThreadCountScope &operator=(const ThreadCountScope &) = delete;

private:
    int saved_threads_;
    double saved_grain_;
};

// Boundaries of part `part` of `parts` over [0, n): contiguous, in order,
// sizes differing by at most one.
inline std::size_t part_begin(std::size_t n, int parts, int part) {
    return n / static_cast<std::size_t>(parts) * static_cast<std::size_t>(part) +
           std::min<std::size_t>(static_cast<std::size_t>(part), n % static_cast<std::size_t>(parts));
}

// How many parts are worth a thread each: at most `threads`, and each with
// at least `grain` units of the `work`.
inline int useful_parts(int threads, double work, double grain) {
    const double by_work = work / grain;
    if (by_work < 2.0 || threads <= 1) return 1;
    return by_work < static_cast<double>(threads) ? static_cast<int>(by_work) : threads;
}

// Worker threads kept while a ThreadPoolScope lives, for run_parts on the
// thread that made the scope: an optimisation splits its scans three times
// per iteration, and starting threads for each split costs a stack mapping
// per thread and, at their exit, an unmapping that stalls every core.
// Workers are started when a split first needs them.
class ThreadPool {
public:
    ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Runs call(job, part) for part 1 .. parts-1 on the workers and part 0 on
    // the calling thread, and returns true when all are done; false, having
    // run nothing, when the workers cannot be had or the pool is already
    // running a split (a split inside a split).
    bool run(int parts, void (*call)(const void *, int), const void *job);

private:
    void work(int part, unsigned long seen);
    bool start_workers(int count);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;  // worker i runs part i + 1
    unsigned long generation_ = 0;
    int parts_ = 0;
    int remaining_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    void (*call_)(const void *, int) = nullptr;
    const void *job_ = nullptr;
};

// The pool that run_parts uses on this thread while the scope lives; an inner
// scope keeps the outer one's pool.
class ThreadPoolScope {
public:
    ThreadPoolScope();
    ~ThreadPoolScope();
    ThreadPoolScope(const ThreadPoolScope &) = delete;
    ThreadPoolScope &operator=(const ThreadPoolScope &) = delete;

private:
    ThreadPool pool_;     // allocates nothing until a split needs workers
    bool owner_ = false;  // false: an outer scope's pool is in use
};

// The pool of the innermost live ThreadPoolScope on this thread, or null.
ThreadPool *current_thread_pool();

// Runs job(part) for every part in [0, parts) and returns when all are done.
// parts = 1 creates no thread. Within a ThreadPoolScope the parts run on
// its workers; otherwise on threads started for this call. A thread that
// cannot be created leaves its part to the calling thread, so the work is
// done all the same. No exception may leave job.
template <class Job>
void run_parts(int parts, const Job &job) {
    if (parts > 1) {
        ThreadPool *pool = current_thread_pool();
        if (pool != nullptr &&
            pool->run(
                parts, [](const void *j, int part) { (*static_cast<const Job *>(j))(part); }, &job))
            return;
    }
    std::vector<std::thread> workers;
    std::vector<int> left_over;
    if (parts > 1) {
        try {
            workers.reserve(static_cast<std::size_t>(parts - 1));
            left_over.reserve(static_cast<std::size_t>(parts - 1));
        } catch (...) {
            for (int part = 0; part < parts; ++part) job(part);
            return;
        }
    }
    for (int part = 1; part < parts; ++part) {
        try {
            workers.emplace_back([&job, part] { job(part); });
        } catch (...) {
            left_over.push_back(part);
        }
    }
    job(0);
    for (int part : left_over) job(part);
    for (std::thread &worker : workers) worker.join();
}

}  // namespace fedorov

#endif
