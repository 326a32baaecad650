// The host's entry point: one whole optimisation per call, everything handed
// back through the caller's arrays and errcode. It reads the candidates as
// readfich_R does, then runs the engine's exchange and output writer.
#include "base/boundary.h"
#include "base/messages.h"
#include "engine/design_output.h"
#include "engine/entry_exchange.h"
#include "engine/matrix_check.h"
#include "host/argument_check.h"
#include "input/candidate_file.h"
#include "input/chunked_reader.h"
#include "input/initial_design.h"
#include "records/owners.h"
#include "report/results_lock.h"

namespace {

int optimise(char **files, int *dims, const fedorov::DesignOutputs &out, int *protinit) {
    if (!fedorov::arguments_in_bounds(dims, protinit, out.freqprot)) return FEDOROV_BAD_ARGUMENT;
    const int ncand = dims[0];
    const char *candidate_file = files[0];
    const char *results_file = files[1];
    // No other run may write the results file while this one does.
    fedorov::ResultsFileLock lock;
    if (lock.acquire(results_file) != FEDOROV_OK) {
        fedorov::emit_message("Check file names.\n");
        return FEDOROV_FILE_ERROR;
    }
    fedorov::OwnedCandidates cands(
        fedorov::read_candidate_file(candidate_file, results_file, ncand, dims[1], dims[2],
                                     fedorov::ChunkedReader::default_chunk_size),
        ncand);
    if (cands.get() == nullptr) {
        fedorov::emit_message("Check file names.\n");
        return FEDOROV_FILE_ERROR;
    }
    // A matrix that no Fisher information matrix can be is refused as every
    // route to a run refuses it (the reader itself stores what it reads).
    const fedorov_matrix_fault fault = fedorov::check_packed_matrices(cands.get(), static_cast<std::size_t>(ncand),
                                                                      dims[1], FEDOROV_MATRIX_TOLERANCE, 0);
    if (fault.kind != 0) {
        fedorov::fail(
            FEDOROV_FILE_ERROR, nullptr,
            "Error in candidate file [%s], candidate %d: the matrix is not positive semi-definite within "
            "%g times its largest entry",
            candidate_file, fault.candidate, FEDOROV_MATRIX_TOLERANCE);
        fedorov::emit_message("Check file names.\n");
        return FEDOROV_FILE_ERROR;
    }
    fedorov::OwnedDesign design(fedorov::build_initial_design(cands.get(), protinit, out.freqprot));
    fedorov::ResultsFileObserver results(results_file);
    const int status = fedorov::run_entry_exchange(cands.get(), design.get(), ncand, results);
    if (status >= 0) fedorov::write_design(design.get(), dims[2], out);
    return status;
}

}  // namespace

extern "C" {

FEDOROV_API void FedorovInit_R(char **files, int *dims, int *nprot, int *numprot, double *propsubj, int *ntpsprot,
                               double *tpsprot, double *fisherpop, int *errcode, int *protinit, double *freqprot) {
    const fedorov::DesignOutputs out{nprot, numprot, propsubj, ntpsprot, tpsprot, fisherpop, freqprot};
    *errcode = FEDOROV_OK;
    *errcode = fedorov::entry_boundary("memory for the optimisation",
                                       [&] { return optimise(files, dims, out, protinit); });
}

}  // extern "C"
