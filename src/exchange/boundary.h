// Keeps C++ exceptions inside the library: an exported function runs its body
// through call_at_boundary.
#ifndef FEDOROV_EXCHANGE_BOUNDARY_H
#define FEDOROV_EXCHANGE_BOUNDARY_H

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "records/alloc_check.h"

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
        std::fprintf(stderr, "fedorov: unexpected error: %s\n", error.what());
    } catch (...) {
        std::fputs("fedorov: unexpected error\n", stderr);
    }
    std::fflush(stderr);
    std::abort();
}

}  // namespace fedorov

#endif
