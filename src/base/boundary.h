// The boundary of every exported operation: nothing C++ crosses into the
// caller, whose frames are C. What the operation built is released by its
// owners while a failure unwinds.
#ifndef FEDOROV_BASE_BOUNDARY_H
#define FEDOROV_BASE_BOUNDARY_H

#include <new>
#include <type_traits>

#include "base/failure.h"
#include "base/port.h"
#include "fedorov.h"

namespace fedorov {

// Runs body, which returns a status, and returns it; a failure below
// returns its status instead. A Failure has sent its message; storage that
// the standard library could not have is "Out of memory: <storage> could not
// be allocated.", FEDOROV_OUT_OF_MEMORY; any other exception is an internal
// error, FEDOROV_NO_CONVERGENCE as the optimisation's own failure.
template <typename Body>
int entry_boundary(const char *storage, Body &&body) noexcept {
    try {
        return body();
    } catch (const Failure &failure) {
        return failure.status();
    } catch (const std::bad_alloc &) {
        return fail(FEDOROV_OUT_OF_MEMORY, nullptr, "%s could not be allocated.", storage);
    } catch (const std::exception &error) {
        return fail(FEDOROV_NO_CONVERGENCE, "Internal error", "%s", error.what());
    } catch (...) {
        return fail(FEDOROV_NO_CONVERGENCE, nullptr, "Internal error");
    }
}

// The boundary of a record operation that the host calls directly
// (PROTOC_alloc, lik, doptimal, ...): its documented contract on a failure
// is the end of the process, after the failure's message. The library's own
// code calls the operations' bodies, never these doors, so inside an entry
// point a failure reaches the entry point's boundary as a status.
template <typename Body>
auto record_operation(const char *storage, Body &&body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        if (entry_boundary(storage, [&] {
                body();
                return FEDOROV_OK;
            }) != FEDOROV_OK)
            end_process();
    } else {
        Result result{};
        if (entry_boundary(storage, [&] {
                result = body();
                return FEDOROV_OK;
            }) != FEDOROV_OK)
            end_process();
        return result;
    }
}

}  // namespace fedorov

#endif
