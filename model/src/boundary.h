// The C boundary of every fallible operation: a status comes out, never an
// exception; the message lands on the object the call acts on.
#ifndef FEDOROV_MODEL_BOUNDARY_H
#define FEDOROV_MODEL_BOUNDARY_H

#include <exception>
#include <new>
#include <string>

#include "fedorov.h"

namespace pharmacometrics {

// Runs body (returning "" or a refusal's message); a refusal gives
// FEDOROV_BAD_ARGUMENT, a failed allocation FEDOROV_OUT_OF_MEMORY and any
// other exception FEDOROV_NO_CONVERGENCE with "Internal error: ...", as the
// engine reports its own. message receives the text ("" on success).
template <class Body>
int at_boundary(std::string &message, const char *operation, Body &&body) {
    try {
        std::string why = body();
        message.swap(why);
        return message.empty() ? FEDOROV_OK : FEDOROV_BAD_ARGUMENT;
    } catch (const std::bad_alloc &) {
        try {
            message = std::string(operation) + ": out of memory; everything the call built was released";
        } catch (...) {
            message.clear();
        }
        return FEDOROV_OUT_OF_MEMORY;
    } catch (const std::exception &e) {
        try {
            message = std::string("Internal error: ") + operation + ": " + e.what();
        } catch (...) {
            message.clear();
        }
        return FEDOROV_NO_CONVERGENCE;
    } catch (...) {
        message.clear();
        return FEDOROV_NO_CONVERGENCE;
    }
}

}  // namespace pharmacometrics

#endif
