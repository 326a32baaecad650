/* The package's native routines, between R and the library's C API. */
#ifndef R_FEDOROV_H
#define R_FEDOROV_H

#include <stddef.h>

#include <Rinternals.h>

#include "fedorov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The faults of fedorov_design()'s arguments that the glue finds itself,
 * beside the library's FEDOROV_MATRIX_* (1 to 3), for R to word. */
enum { FEDOROV_R_FAULT_TIMES_NOT_FINITE = 4, FEDOROV_R_FAULT_TIMES_NOT_NUMERIC = 5 };

/* Seconds on a monotonic clock. */
double fedorov_r_seconds(void);

/* criterion: list(kind, name, interest, weights, scenarios, scenario_weights)
 * as check_criterion() makes it (R/criteria.R). */
SEXP fedorov_r_design(SEXP fisher, SEXP times, SEXP N, SEXP init, SEXP freq, SEXP results, SEXP progress,
                      SEXP threads, SEXP refine, SEXP tolerance, SEXP fisher_tolerance, SEXP criterion,
                      SEXP study);
SEXP fedorov_r_design_file(SEXP path, SEXP ncand, SEXP p, SEXP N, SEXP init, SEXP freq, SEXP results,
                           SEXP progress, SEXP threads, SEXP refine, SEXP tolerance, SEXP criterion, SEXP study);
SEXP fedorov_r_read_candidates(SEXP path, SEXP ncand, SEXP p, SEXP threads);
SEXP fedorov_r_messages_reset(void);
SEXP fedorov_r_efficient_rounding(SEXP weights, SEXP n);
SEXP fedorov_r_status_name(SEXP status);
SEXP fedorov_r_limits(void);
SEXP fedorov_r_model_candidates(SEXP spec, SEXP groups, SEXP fim, SEXP threads);
SEXP fedorov_r_model_predict(SEXP spec, SEXP arm, SEXP response, SEXP individual, SEXP times);
SEXP fedorov_r_model_scenarios(SEXP spec, SEXP groups, SEXP fim, SEXP threads, SEXP prior, SEXP draws, SEXP seed);

#ifdef __cplusplus
}
#endif

#endif
