#include "base/failure.h"

#include <cstdio>

#include "base/status.h"

namespace fedorov {
namespace {

int send(int status, const char *where, const char *format, std::va_list &args) {
    // "<heading>: <where>: ", cut short in the (never met) case of a very
    // long place.
    char prefix[256];
    const char *heading = message_heading(status);
    if (heading != nullptr && where != nullptr)
        std::snprintf(prefix, sizeof prefix, "%s: %s: ", heading, where);
    else if (heading != nullptr || where != nullptr)
        std::snprintf(prefix, sizeof prefix, "%s: ", heading != nullptr ? heading : where);
    else
        prefix[0] = '\0';
    emit_composed(prefix, "\n", format, args);
    return status;
}

}  // namespace

int fail(int status, const char *where, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    send(status, where, format, args);
    va_end(args);
    return status;
}

void raise(int status, const char *where, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    send(status, where, format, args);
    va_end(args);
    throw Failure(status);
}

}  // namespace fedorov
