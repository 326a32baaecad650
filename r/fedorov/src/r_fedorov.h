/* The package's native routines, between R and the library's C API. */
#ifndef R_FEDOROV_H
#define R_FEDOROV_H

#include <stddef.h>

#include <Rinternals.h>

#include "fedorov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the matrices of the first ncand candidates of a file that the
 * library's reader has accepted, unscaled, into fisher: ncand R matrices of
 * order p (column-major), each symmetric from the file's lower triangle.
 * Returns FEDOROV_OK, or FEDOROV_FILE_ERROR when the file no longer reads
 * as it did (it changed), or FEDOROV_OUT_OF_MEMORY. */
int fedorov_r_read_unscaled(const char *path, int ncand, int p, double *fisher);

/* The candidates' sampling times: candidate c has ntps[c] doubles at
 * data[c], which stay in place while its candidate set lives. */
typedef struct fedorov_r_times {
    const double *const *data;
    const int *ntps;
} fedorov_r_times;

enum {
    FEDOROV_R_FAULT_NONE = 0,
    FEDOROV_R_FAULT_FISHER_NOT_FINITE = 1,
    FEDOROV_R_FAULT_NOT_SYMMETRIC = 2,
    FEDOROV_R_FAULT_NOT_SEMIDEFINITE = 3,
    FEDOROV_R_FAULT_TIMES_NOT_FINITE = 4, /* found by the glue */
    FEDOROV_R_FAULT_TIMES_NOT_NUMERIC = 5
};

/* A fault of fedorov_design()'s arguments, for R to word: its kind, the
 * candidate (from 1) and, for a matrix entry, its row and column (from 1). */
typedef struct fedorov_r_fault {
    int kind;
    int candidate;
    int row, column;
} fedorov_r_fault;

/* Checks the matrices of ncand candidates (fisher: ncand column-major
 * p x p matrices) and builds their set for N samples, the matrices' upper
 * triangles kept and scaled, the times borrowed from times, with threads
 * threads (0: the library's default). Returns FEDOROV_OK with *out owning
 * the set; FEDOROV_BAD_ARGUMENT with *fault, the first matrix fault in
 * candidate order; or FEDOROV_OUT_OF_MEMORY. Sends no message and calls no
 * R API. */
int fedorov_r_candidates_from_array(const double *fisher, int p, int ncand, int N, const fedorov_r_times *times,
                                    double relative_tolerance, int threads, fedorov_r_fault *fault,
                                    fedorov_candidates **out);

/* Seconds on a monotonic clock. */
double fedorov_r_seconds(void);

/* criterion: list(kind, name, interest, weights, scenarios, scenario_weights)
 * as check_criterion() makes it (R/criteria.R). */
SEXP fedorov_r_design(SEXP fisher, SEXP times, SEXP N, SEXP init, SEXP freq, SEXP results, SEXP progress,
                      SEXP threads, SEXP refine, SEXP tolerance, SEXP fisher_tolerance, SEXP criterion);
SEXP fedorov_r_design_file(SEXP path, SEXP ncand, SEXP p, SEXP N, SEXP init, SEXP freq, SEXP results,
                           SEXP progress, SEXP threads, SEXP refine, SEXP tolerance, SEXP criterion);
SEXP fedorov_r_read_candidates(SEXP path, SEXP ncand, SEXP p, SEXP threads);
SEXP fedorov_r_messages_reset(void);
SEXP fedorov_r_model_candidates(SEXP spec, SEXP groups, SEXP fim, SEXP threads);
SEXP fedorov_r_model_predict(SEXP spec, SEXP arm, SEXP response, SEXP individual, SEXP times);

#ifdef __cplusplus
}
#endif

#endif
