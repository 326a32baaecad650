/* The package's native routines, between R and the library's C API. */
#ifndef R_FEDOROV_H
#define R_FEDOROV_H

#include <Rinternals.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the matrices of the first ncand candidates of a file that the
 * library's reader has accepted, unscaled, into fisher: ncand R matrices of
 * order p (column-major), each symmetric from the file's lower triangle.
 * Returns FEDOROV_OK, or FEDOROV_FILE_ERROR when the file no longer reads
 * as it did (it changed), or FEDOROV_OUT_OF_MEMORY. */
int fedorov_r_read_unscaled(const char *path, int ncand, int p, double *fisher);

/* Seconds on a monotonic clock. */
double fedorov_r_seconds(void);

SEXP fedorov_r_design(SEXP fisher, SEXP ntps, SEXP times, SEXP N, SEXP init, SEXP freq, SEXP results,
                      SEXP progress, SEXP threads, SEXP refine, SEXP tolerance);
SEXP fedorov_r_design_file(SEXP path, SEXP ncand, SEXP p, SEXP N, SEXP init, SEXP freq, SEXP results,
                           SEXP progress, SEXP threads, SEXP refine, SEXP tolerance);
SEXP fedorov_r_read_candidates(SEXP path, SEXP ncand, SEXP p, SEXP threads);
SEXP fedorov_r_messages_reset(void);
SEXP fedorov_r_check_fisher(SEXP fisher, SEXP tolerance, SEXP threads);

#ifdef __cplusplus
}
#endif

#endif
