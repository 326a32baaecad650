// The catch-all boundary of the engine's entry points: no exception crosses
// into the host, and everything the body built is released by its owners as
// the exception unwinds.
#ifndef FEDOROV_ENGINE_ENTRY_BOUNDARY_H
#define FEDOROV_ENGINE_ENTRY_BOUNDARY_H

#include <exception>
#include <new>

#include "fedorov.h"
#include "records/alloc_check.h"
#include "report/messages.h"

namespace fedorov {

// Runs body, which returns a status. Exhausted memory gives
// FEDOROV_OUT_OF_MEMORY after a message naming what was being built; any
// other exception is an internal error, FEDOROV_NO_CONVERGENCE as in
// FedorovInit_R.
// Inside it a failed allocation check throws allocation_failure (its
// message sent) in place of ending the process.
template <typename Body>
int run_returning_status(const char *building, Body &&body) noexcept {
    const entry_point_scope inside;
    try {
        return body();
    } catch (const allocation_failure &) {
        return FEDOROV_OUT_OF_MEMORY;
    } catch (const std::bad_alloc &) {
        emit_messagef("Out of memory: cannot allocate %s\n", building);
        return FEDOROV_OUT_OF_MEMORY;
    } catch (const std::exception &error) {
        emit_messagef("Internal error: %s\n", error.what());
    } catch (...) {
        emit_message("Internal error\n");
    }
    return FEDOROV_NO_CONVERGENCE;
}

// False, after a message naming the operation, when a pointer that the
// operation needs is NULL.
inline bool pointer_given(const void *pointer, const char *operation) {
    if (pointer != nullptr) return true;
    emit_messagef("Invalid argument: %s: a required pointer is NULL.\n", operation);
    return false;
}

}  // namespace fedorov

#endif
