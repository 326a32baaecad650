/* Registration of the package's native routines. FedorovInit_R keeps its
 * .C interface (eleven arrays, unchecked types) for existing callers. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "fedorov.h"
#include "r_fedorov.h"

/* Tells R which native routines the package offers and how many arguments each takes, so that R
   can refuse a call with the wrong number before any C code runs. R reads each table up to its
   all-NULL row, so that row must stay last. */
static const R_CMethodDef c_methods[] = {{"FedorovInit_R", (DL_FUNC)&FedorovInit_R, 11, NULL},
                                         {NULL, NULL, 0, NULL}};

/* Each count must equal the number of SEXP parameters in r_fedorov.h; change both together. */
static const R_CallMethodDef call_methods[] = {
    {"fedorov_r_design", (DL_FUNC)&fedorov_r_design, 13},
    {"fedorov_r_design_file", (DL_FUNC)&fedorov_r_design_file, 13},
    {"fedorov_r_read_candidates", (DL_FUNC)&fedorov_r_read_candidates, 4},
    {"fedorov_r_messages_reset", (DL_FUNC)&fedorov_r_messages_reset, 0},
    {"fedorov_r_efficient_rounding", (DL_FUNC)&fedorov_r_efficient_rounding, 2},
    {"fedorov_r_status_name", (DL_FUNC)&fedorov_r_status_name, 1},
    {"fedorov_r_limits", (DL_FUNC)&fedorov_r_limits, 0},
    {"fedorov_r_model_candidates", (DL_FUNC)&fedorov_r_model_candidates, 4},
    {"fedorov_r_model_predict", (DL_FUNC)&fedorov_r_model_predict, 5},
    {"fedorov_r_model_scenarios", (DL_FUNC)&fedorov_r_model_scenarios, 7},
    {NULL, NULL, 0}};

void R_init_fedorov(DllInfo *dll) {
    /* R runs this when it loads the package's library. */
    R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
    /* With dynamic lookup off, a routine without a row above can't be found by its name string. */
    R_useDynamicSymbols(dll, FALSE);
}
