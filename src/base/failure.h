// The one way the library reports a failure. Its message is sent at once, in
// one grammar:
//   "<heading>: <where>: <what was found>; <what it must be, or what to try>."
// where the heading comes from the status ("Invalid argument", "Out of
// memory"; none for the statuses whose messages name a file or a step
// themselves) and `where` names the operation, the argument or the place
// (nullptr: none, as FedorovInit_R's own checks name only the argument).
// Then the status travels up to the boundary of the operation that the host
// called (base/boundary.h): returned, or, from code that cannot return it,
// thrown as a Failure, which that boundary alone catches.
#ifndef FEDOROV_BASE_FAILURE_H
#define FEDOROV_BASE_FAILURE_H

#include <exception>

#include "base/messages.h"
#include "fedorov.h"

namespace fedorov {

// A failure on its way to the boundary, its message already sent.
class Failure : public std::exception {
public:
    explicit Failure(int status) : status_(status) {}
    int status() const { return status_; }
    const char *what() const noexcept override { return "fedorov failure"; }

private:
    int status_;
};

// Sends the failure's message (the format's text, without its line end) and
// returns status, for the caller to return.
int fail(int status, const char *where, const char *format, ...) FEDOROV_PRINTF(3, 4);

// The same from code that cannot return a status: throws Failure(status).
[[noreturn]] void raise(int status, const char *where, const char *format, ...) FEDOROV_PRINTF(3, 4);

// False, after "Invalid argument: <operation>: a required pointer is NULL.",
// when pointer is NULL.
inline bool pointer_given(const void *pointer, const char *operation) {
    if (pointer != nullptr) return true;
    fail(FEDOROV_BAD_ARGUMENT, operation, "a required pointer is NULL.");
    return false;
}

}  // namespace fedorov

// The check of an allocation, its expression reported as written:
// FEDOROV_CHECK(p->tps!=NULL) raises "Out of memory: the check
// `p->tps!=NULL' failed.", FEDOROV_OUT_OF_MEMORY.
#define FEDOROV_CHECK(expression) \
    ((expression) ? (void)0       \
                  : ::fedorov::raise(FEDOROV_OUT_OF_MEMORY, nullptr, "the check `%s' failed.", #expression))

#endif
