// The greedy start on the run's thread count: the library's C entry scans on
// its default count, so threads = 1 would not keep the start on one thread.
#include "parallel/threads.h"
#include "r_fedorov.h"

extern "C" int fedorov_r_greedy_start(const fedorov_candidates *cands, int threads, int *candidates, int *count) {
    const fedorov::thread_count_scope scope(threads);
    return fedorov_greedy_start(cands, candidates, count);
}
