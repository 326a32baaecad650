// Checks the defaults that the environment sets (it is read once per process,
// so each case is a process of its own, registered by CMakeLists.txt):
//   thread_environment_check THREADS GRAIN
// THREADS is the expected default_thread_count(), or "machine" for the
// machine's cores up to 8; GRAIN the expected current_thread_grain().
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "parallel/threads.h"

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const unsigned cores = std::thread::hardware_concurrency();
    const int machine = cores == 0 ? 1 : cores < 8 ? static_cast<int>(cores) : 8;
    const int threads = std::strcmp(argv[1], "machine") == 0 ? machine : std::atoi(argv[1]);
    const double grain = std::atof(argv[2]);
    int failures = 0;
    if (fedorov::default_thread_count() != threads) {
        std::printf("default_thread_count() = %d, expected %d\n", fedorov::default_thread_count(), threads);
        ++failures;
    }
    if (fedorov::current_thread_grain() != grain) {
        std::printf("current_thread_grain() = %g, expected %g\n", fedorov::current_thread_grain(), grain);
        ++failures;
    }
    // A scope still overrides both.
    {
        fedorov::ThreadCountScope scope(5, 7.0);
        if (fedorov::current_thread_count() != 5 || fedorov::current_thread_grain() != 7.0) {
            std::printf("a scope did not override the environment\n");
            ++failures;
        }
    }
    // A worker thread starts from the same environment grain.
    double worker_grain = 0.0;
    std::thread([&worker_grain] { worker_grain = fedorov::current_thread_grain(); }).join();
    if (worker_grain != grain) {
        std::printf("a new thread's grain = %g, expected %g\n", worker_grain, grain);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
