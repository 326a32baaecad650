// Keeps C++ exceptions inside the library: an exported function runs its body
// through call_at_boundary.
#ifndef FEDOROV_EXCHANGE_BOUNDARY_H
#define FEDOROV_EXCHANGE_BOUNDARY_H

#include <exception>
#include <new>

#include "records/alloc_check.h"
#include "report/messages.h"

namespace fedorov {

// Work storage that cannot be had ends the process as a failed allocation
// check does; `storage` names it in the report. Any other exception cannot
// be reported through a C caller either, so it ends the process too.
template <typename Body>
auto call_at_boundary(const char *storage, Body &&body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        allocation_failed(storage);
    } catch (const std::exception &error) {
        emit_messagef("fedorov: unexpected error: %s\n", error.what());
    } catch (...) {
        emit_message("fedorov: unexpected error\n");
    }
    end_process();
}

}  // namespace fedorov

#endif
