/* The fedorov program's baseline: one read of a candidate file and one
 * optimisation from memory with its certificate, through the engine API and
 * nothing else. The program's wall time on the same file, beside this one's,
 * shows what the program adds (the exact design, the precision, the output).
 *
 *   program_baseline CANDIDATES P N THREADS RESULTS
 *
 * Prints the seconds of the read, of the optimisation and of the
 * certificate, and their total. Run by hand, alternating with the program:
 *   bench/compare-program CANDIDATES P N THREADS
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "fedorov.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: program_baseline CANDIDATES P N THREADS RESULTS\n");
        return 2;
    }
    const int p = atoi(argv[2]), N = atoi(argv[3]), threads = atoi(argv[4]);
    const double start = now();
    fedorov_candidates *cands = NULL;
    if (fedorov_candidates_read(argv[1], 0, p, N, threads, &cands) != FEDOROV_OK) return 3;
    const double read = now();

    fedorov_options options;
    fedorov_options_init(&options);
    options.results_file = argv[5];
    options.threads = threads;
    fedorov_design *design = NULL;
    const int status = fedorov_optimise(cands, &options, &design);
    const double optimised = now();
    if (status != FEDOROV_OK) return 1;

    double *variance = malloc(sizeof(double) * (size_t)fedorov_candidates_count(cands));
    fedorov_certificate certificate;
    if (variance == NULL ||
        fedorov_certificate_compute(cands, design->nprot, design->candidates, design->frequencies, threads,
                                    variance, &certificate) != FEDOROV_OK)
        return 1;
    const double certified = now();
    printf(
        "read %.3f s, optimisation %.3f s, certificate %.3f s, total %.3f s (%d candidates, %d iterations, "
        "bound %.8f)\n",
        read - start, optimised - read, certified - optimised, certified - start, fedorov_candidates_count(cands),
        design->iterations, certificate.efficiency_bound);
    free(variance);
    fedorov_design_free(design);
    fedorov_candidates_free(cands);
    return 0;
}
