/* A plain C client of the library: reads a candidate file that it writes
 * itself from random numbers, builds a design, evaluates it, runs an
 * optimisation, and checks every value against an evaluation written here in
 * the library's documented order of operations, bit for bit. Then the engine
 * API: the same candidates from the file and from memory, the greedy start,
 * the optimisation from memory against the entry point's, the certificate. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fedorov.h"

#define P 4
#define T (P * (P + 1) / 2)
#define NCAND 12
#define NSAMPLES 60

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "c_client: FAILED: %s\n", what);
        failures++;
    }
}

static unsigned long long rng_state = 88172645463325252ULL;
static double uniform(void) { /* xorshift64, reproducible everywhere */
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return (double)(rng_state >> 11) / 9007199254740992.0;
}

/* Determinant of a full matrix by Crout's method with implicit pivoting. */
static double reference_det(double a[P][P]) {
    double scale[P], d = 1.0;
    int i, j, k;
    for (i = 0; i < P; i++) {
        double big = 0.0;
        for (j = 0; j < P; j++)
            if (fabs(a[i][j]) > big) big = fabs(a[i][j]);
        scale[i] = 1.0 / big;
    }
    for (j = 0; j < P; j++) {
        double big = 0.0;
        int imax = j;
        for (i = 0; i < j; i++)
            for (k = 0; k < i; k++) a[i][j] = a[i][j] - a[i][k] * a[k][j];
        for (i = j; i < P; i++) {
            for (k = 0; k < j; k++) a[i][j] = a[i][j] - a[i][k] * a[k][j];
            if (scale[i] * fabs(a[i][j]) >= big) {
                big = scale[i] * fabs(a[i][j]);
                imax = i;
            }
        }
        if (imax != j) {
            for (k = 0; k < P; k++) {
                double t = a[imax][k];
                a[imax][k] = a[j][k];
                a[j][k] = t;
            }
            d = -d;
            scale[imax] = scale[j];
        }
        if (a[j][j] == 0.0) a[j][j] = 1e-20;
        if (j != P - 1) {
            double r = 1.0 / a[j][j];
            for (i = j + 1; i < P; i++) a[i][j] = a[i][j] * r;
        }
    }
    for (i = 0; i < P; i++) d = d * a[i][i];
    return d;
}

/* The engine API on the same candidates: file and memory give the same
 * records; the optimisation from the entry point's start gives its design. */
static int engine_agrees(const char *candfile, double raw[NCAND][P][P], const int *ntps, const double *times,
                         const int *protinit, int errcode, int nprot, const int *numprot, const double *propsubj,
                         const double *fisherpop, const double *freqprot) {
    fedorov_candidates *from_file = NULL, *from_memory = NULL;
    fedorov_options options;
    fedorov_design *design = NULL;
    fedorov_certificate certificate;
    const double start_freq[P] = {0.25, 0.25, 0.25, 0.25};
    int greedy[T], count = 0, c, ok = 1;

    check(fedorov_candidates_read(candfile, 0, P, NSAMPLES, 1, &from_file) == FEDOROV_OK, "read, ncand = 0");
    check(
        fedorov_candidates_from_memory(NCAND, P, NSAMPLES, ntps, times, &raw[0][0][0], &from_memory) == FEDOROV_OK,
        "candidates from memory");
    if (!from_file || !from_memory) return 0;
    check(fedorov_candidates_count(from_file) == NCAND && fedorov_candidates_npar(from_file) == P &&
              fedorov_candidates_samples(from_file) == NSAMPLES && fedorov_candidates_largest_ntps(from_file) == 3,
          "set counts");
    for (c = 0; c < NCAND; c++) {
        const PROTOC *a = fedorov_candidates_records(from_file) + c,
                     *b = fedorov_candidates_records(from_memory) + c;
        ok = ok && a->ntps == b->ntps && memcmp(a->tps, b->tps, sizeof(double) * a->ntps) == 0 &&
             memcmp(a->fisher, b->fisher, sizeof(double) * T) == 0;
    }
    check(ok, "file and memory give the same records, bit for bit");

    check(fedorov_greedy_start(from_memory, greedy, &count) == FEDOROV_OK && count >= 1 && count <= T,
          "greedy start");

    fedorov_options_init(&options);
    options.ninit = protinit[0];
    options.init = protinit + 1;
    options.freq = start_freq;
    check(fedorov_optimise(from_memory, &options, &design) == FEDOROV_OK && design != NULL, "optimise");
    if (design) {
        check(design->iterations == errcode && design->nprot == nprot &&
                  memcmp(design->candidates, numprot, sizeof(int) * nprot) == 0 &&
                  memcmp(design->frequencies, freqprot, sizeof(double) * nprot) == 0 &&
                  memcmp(design->shares, propsubj, sizeof(double) * nprot) == 0 &&
                  memcmp(design->fisher, fisherpop, sizeof(double) * T) == 0,
              "the engine's design is the entry point's, bit for bit");
        check(design->nhistory == errcode + 1 && design->history_nprot[design->nhistory - 1] == nprot, "history");
        check(fedorov_certificate_compute(from_memory, design->nprot, design->candidates, design->frequencies, 1,
                                          NULL, &certificate) == FEDOROV_OK &&
                  certificate.efficiency_bound == P / certificate.max_variance &&
                  certificate.max_variance >= P * (1 - 1e-9),
              "certificate");
    }
    fedorov_design_free(design);
    fedorov_candidates_free(from_file);
    fedorov_candidates_free(from_memory);
    return 1;
}

int main(int argc, char **argv) {
    static double raw[NCAND][P][P];
    static int ntps[NCAND];
    static double times[NCAND * 3];
    int ntimes = 0;
    const char *candfile = argc > 1 ? argv[1] : "c_client_candidates.txt";
    const char *resfile = argc > 2 ? argv[2] : "c_client_results.txt";
    FILE *f = fopen(candfile, "w");
    int c, i, j, e;
    PROTOC *cands;
    POPROT *pop;
    int protinit[1 + T] = {P, 1, 4, 7, 10};
    double freqs[T] = {0.25, 0.25, 0.25, 0.25};

    if (!f) return 2;
    for (c = 0; c < NCAND; c++) {
        double root[P][P];
        ntps[c] = 1 + c % 3;
        fprintf(f, "%d %d", c + 1, ntps[c]);
        for (i = 0; i < ntps[c]; i++) {
            times[ntimes] = 0.5 * (i + 1) + uniform();
            fprintf(f, " %.17g", times[ntimes++]);
        }
        fprintf(f, "\n");
        for (i = 0; i < P; i++)
            for (j = 0; j < P; j++) root[i][j] = uniform() - 0.5;
        for (i = 0; i < P; i++) { /* a positive definite matrix R R' + I */
            for (j = 0; j < P; j++) {
                double s = i == j ? 1.0 : 0.0;
                int k;
                for (k = 0; k < P; k++) s += root[i][k] * root[j][k];
                raw[c][i][j] = s;
            }
        }
        for (i = 0; i < P; i++) {
            for (j = 0; j < P; j++) fprintf(f, "%.17g ", raw[c][i][j]);
            fprintf(f, "\n");
        }
    }
    fclose(f);

    cands = readfich_R(candfile, resfile, NCAND, P, NSAMPLES);
    check(cands != NULL, "readfich_R returns the candidates");
    if (!cands) return 1;
    for (c = 0; c < NCAND; c++) {
        check(cands[c].ntps == ntps[c] && cands[c].npar == P, "counts");
        for (i = 0, e = 0; i < P; i++)
            for (j = 0; j <= i; j++, e++)
                check(cands[c].fisher[e] == (double)NSAMPLES * raw[c][i][j] / (double)ntps[c],
                      "scaled Fisher entry");
    }

    pop = initprot(cands, protinit, freqs);
    check(pop->np == P && pop->nmax == T + 1 && pop->det == 1.0, "initial design");
    {
        double sum[T], full[P][P], det, trace = 0.0;
        for (e = 0; e < T; e++) {
            sum[e] = 0.0;
            for (i = 0; i < P; i++) sum[e] = sum[e] + freqs[i] * cands[protinit[1 + i] - 1].fisher[e];
        }
        for (i = 0; i < P; i++)
            for (j = 0; j <= i; j++) full[i][j] = full[j][i] = sum[i * (i + 1) / 2 + j];
        det = lik(pop);
        check(memcmp(pop->fisher, sum, sizeof sum) == 0, "weighted Fisher sum");
        {
            double expected = reference_det(full);
            check(memcmp(&det, &expected, sizeof det) == 0, "determinant bit for bit");
        }
        for (i = 0, e = 0; i < P; i++)
            for (j = 0; j <= i; j++, e++)
                trace = trace + (i == j ? cands[2].fisher[e] : 2.0 * cands[2].fisher[e]) * pop->finv[e];
        check(matrace(2, cands, pop) == trace, "variance function bit for bit");
    }
    POPROT_free(pop);
    PROTOC_array_free(cands, NCAND);

    { /* a whole optimisation through the host's entry point */
        char *files[2];
        int dims[3] = {NCAND, P, NSAMPLES}, nprot = -1, errcode = -999;
        int numprot[T], ntpsprot[T];
        double propsubj[T], tpsprot[T * 3], fisherpop[T];
        files[0] = (char *)candfile;
        files[1] = (char *)resfile;
        FedorovInit_R(files, dims, &nprot, numprot, propsubj, ntpsprot, tpsprot, fisherpop, &errcode, protinit,
                      freqs);
        check(errcode >= 0, "the optimisation succeeds");
        check(nprot >= 1 && nprot <= T, "final design size");
        check(engine_agrees(candfile, raw, ntps, times, protinit, errcode, nprot, numprot, propsubj, fisherpop,
                            freqs),
              "the engine API agrees with the entry point");
    }
    check(seed == -10 && ierr == 0, "exported integers");
    {
        float u = ran1(&seed);
        char text[32];
        sprintf(text, "%.9g", u);
        check(strcmp(text, "0.668422401") == 0 && seed == 1010152376, "first uniform deviate");
    }
    if (failures == 0) printf("c_client: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
