// Keeps C++ exceptions from crossing into the host.
#ifndef FEDOROV_HOST_UNEXPECTED_ERROR_H
#define FEDOROV_HOST_UNEXPECTED_ERROR_H

#include <exception>
#include <new>

#include "fedorov.h"
#include "records/alloc_check.h"
#include "report/messages.h"

namespace fedorov {

// The boundary of an entry point: runs body inside an entry_point_scope, so
// that a failed allocation anywhere below throws rather than ending the
// process, and turns what escapes body into a status. What body built is
// released by its owners while the exception unwinds. Exhausted memory gives
// FEDOROV_OUT_OF_MEMORY (a failed check has sent its message naming the
// array; std::bad_alloc from elsewhere is reported here); any other
// exception is reported and gives -100, the optimisation's own failure.
template <typename Body>
void run_reporting_errors(int *errcode, Body &&body) noexcept {
    const entry_point_scope inside;
    try {
        body();
    } catch (const allocation_failure &) {
        *errcode = FEDOROV_OUT_OF_MEMORY;
    } catch (const std::bad_alloc &) {
        emit_message("Out of memory: memory for the optimisation could not be allocated.\n");
        *errcode = FEDOROV_OUT_OF_MEMORY;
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
