#include "report/messages.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include "fedorov.h"
#include "records/alloc_check.h"
#include "report/stderr_sink.h"

namespace fedorov {
namespace {

fedorov_message_handler installed_handler = nullptr;
void *installed_context = nullptr;

}  // namespace

void emit_message(const char *text) {
    if (installed_handler != nullptr) {
        const host_code_scope host;
        installed_handler(installed_context, text);
        return;
    }
    write_default_message(text);
}

int emit_messagef(const char *format, ...) {
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        emit_message(small);
        return length;
    }
    // A message is never lost for want of memory: it is sent cut short.
    std::vector<char> large;
    try {
        large.resize(static_cast<std::size_t>(length) + 1);
    } catch (const std::bad_alloc &) {
        va_end(again);
        emit_message(small);
        return length;
    }
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    emit_message(large.data());
    return length;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void fedorov_set_message_handler(fedorov_message_handler handler, void *context) {
    fedorov::installed_handler = handler;
    fedorov::installed_context = handler != nullptr ? context : nullptr;
}

}  // extern "C"
