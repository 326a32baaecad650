// The C boundary of every fallible operation: a status comes out, never an
// exception; the message lands on the object the call acts on.
#ifndef FEDOROV_MODEL_BOUNDARY_H
#define FEDOROV_MODEL_BOUNDARY_H

#include <functional>
#include <string>

namespace pharmacometrics {

// Runs body (returning "" or a refusal's message); a refusal gives
// FEDOROV_BAD_ARGUMENT, a failed allocation FEDOROV_OUT_OF_MEMORY and any
// other exception FEDOROV_NO_CONVERGENCE with "Internal error: ...", as the
// engine reports its own. message receives the text ("" on success).
int at_boundary(std::string &message, const char *operation, const std::function<std::string()> &body);

}  // namespace pharmacometrics

#endif
