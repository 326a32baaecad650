// The host's entry point: one whole optimisation per call, everything handed
// back through the caller's arrays and errcode.
#include "exchange/exchange_run.h"
#include "fedorov.h"
#include "host/argument_check.h"
#include "host/design_output.h"
#include "host/unexpected_error.h"
#include "records/alloc_check.h"
#include "records/owners.h"
#include "report/messages.h"

namespace {

void optimise(char **files, int *dims, const fedorov::DesignOutputs &out, int *errcode, int *protinit) {
    *errcode = FEDOROV_OK;
    if (!fedorov::arguments_in_bounds(dims, protinit, out.freqprot)) {
        *errcode = FEDOROV_BAD_ARGUMENT;
        return;
    }
    const int ncand = dims[0];
    const char *candidate_file = files[0];
    const char *results_file = files[1];
    fedorov::OwnedCandidates cands(readfich_R(candidate_file, results_file, ncand, dims[1], dims[2]), ncand);
    if (cands.get() == nullptr) {
        *errcode = FEDOROV_FILE_ERROR;
        fedorov::emit_message("Check file names.\n");
        return;
    }
    fedorov::OwnedDesign design(initprot(cands.get(), protinit, out.freqprot));
    POPROT *pop = design.get();
    FEDOROV_CHECK(pop!=NULL);

    fedorov::ResultsFileObserver results(results_file);
    fedorov::ExchangeRules rules;
    rules.refuse_singular = true;
    rules.refuse_drift = true;
    *errcode = fedorov::run_exchange(cands.get(), pop, ncand, results, rules);
    if (const char *message = fedorov::failure_message(*errcode)) fedorov::emit_message(message);
    if (*errcode < 0) return;
    fedorov::write_design(pop, dims[2], out);
}

}  // namespace

extern "C" {

FEDOROV_API void FedorovInit_R(char **files, int *dims, int *nprot, int *numprot, double *propsubj, int *ntpsprot,
                               double *tpsprot, double *fisherpop, int *errcode, int *protinit, double *freqprot) {
    const fedorov::DesignOutputs out{nprot, numprot, propsubj, ntpsprot, tpsprot, fisherpop, freqprot};
    fedorov::run_reporting_errors(errcode, [&] { optimise(files, dims, out, errcode, protinit); });
}

}  // extern "C"
