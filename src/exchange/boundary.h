// Keeps C++ exceptions inside the library: an exported function runs its body
// through call_at_boundary.
#ifndef FEDOROV_EXCHANGE_BOUNDARY_H
#define FEDOROV_EXCHANGE_BOUNDARY_H

#include <exception>
#include <new>

#include "records/alloc_check.h"
#include "report/messages.h"

namespace fedorov {

// Outside an entry point nothing leaves body: work storage that cannot be
// had ends the process as a failed allocation check does (`storage` names it
// in the message), and any other exception, which a C caller could not
// receive either, is reported and ends the process too. Inside an entry point
// the failure goes on, as allocation_failure, to the entry point's boundary,
// which releases what the call built and returns a status.
template <typename Body>
auto call_at_boundary(const char *storage, Body &&body) -> decltype(body()) {
    try {
        return body();
    } catch (const allocation_failure &) {
        throw;  // only ever thrown inside an entry point, its message sent
    } catch (const std::bad_alloc &) {
        storage_failed(storage);
    } catch (const std::exception &error) {
        if (inside_entry_point()) throw;
        emit_messagef("fedorov: unexpected error: %s\n", error.what());
    } catch (...) {
        if (inside_entry_point()) throw;
        emit_message("fedorov: unexpected error\n");
    }
    end_process();
}

}  // namespace fedorov

#endif
