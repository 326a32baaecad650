// Keeps C++ exceptions from crossing into the host.
#ifndef FEDOROV_HOST_UNEXPECTED_ERROR_H
#define FEDOROV_HOST_UNEXPECTED_ERROR_H

#include <exception>
#include <new>

#include "fedorov.h"
#include "records/alloc_check.h"
#include "report/messages.h"

namespace fedorov {

// Runs body; exhausted memory ends the process as a failed allocation check
// does; any other exception is reported and the call fails with status -100,
// the optimisation's own failure. What body built is released by its owners
// while the exception unwinds.
template <typename Body>
void run_reporting_errors(int *errcode, Body &&body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc &) {
        allocation_failed("memory for the optimisation");
    } catch (const std::exception &error) {
        emit_messagef("Internal error: %s\n", error.what());
        *errcode = FEDOROV_NO_CONVERGENCE;
    } catch (...) {
        emit_message("Internal error\n");
        *errcode = FEDOROV_NO_CONVERGENCE;
    }
}

}  // namespace fedorov

#endif
