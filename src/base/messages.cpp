#include "base/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/port.h"

namespace fedorov {
namespace {

// The process-wide handler, installed before the optimisations start.
fedorov_message_handler installed_handler = nullptr;
void *installed_context = nullptr;

// The handler of the call in progress on this thread, if it gave one.
thread_local fedorov_message_handler call_handler = nullptr;
thread_local void *call_context = nullptr;

}  // namespace

void emit_message(const char *text) {
    if (call_handler != nullptr) {
        call_handler(call_context, text);
    } else if (installed_handler != nullptr) {
        installed_handler(installed_context, text);
    } else {
        write_default_message(text);
    }
}

int emit_composed(const char *prefix, const char *suffix, const char *format, std::va_list &args) {
    const std::size_t before = prefix != nullptr ? std::strlen(prefix) : 0;
    const std::size_t after = suffix != nullptr ? std::strlen(suffix) : 0;
    char small[512];
    std::va_list again;
    va_copy(again, args);
    // The analyser loses a va_list started by the caller and passed on (a
    // false finding of clang-analyzer-valist.Uninitialized): args is started.
    const int formatted = before < sizeof small
                              // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
                              ? std::vsnprintf(small + before, sizeof small - before, format, args)
                              // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
                              : std::vsnprintf(nullptr, 0, format, args);
    if (formatted < 0) {
        va_end(again);
        return formatted;
    }
    const std::size_t length = before + static_cast<std::size_t>(formatted) + after;
    if (length < sizeof small) {
        va_end(again);
        std::copy(prefix, prefix + before, small);
        if (after > 0) std::memcpy(small + before + static_cast<std::size_t>(formatted), suffix, after + 1);
        emit_message(small);
        return static_cast<int>(length);
    }
    std::vector<char> large;
    try {
        large.resize(length + 1);
    } catch (const std::bad_alloc &) {
        // Sent cut short rather than lost.
        va_end(again);
        if (before < sizeof small) {
            std::copy(prefix, prefix + before, small);
            emit_message(small);
        }
        return static_cast<int>(length);
    }
    std::copy(prefix, prefix + before, large.data());
    std::vsnprintf(large.data() + before, length + 1 - before, format, again);
    va_end(again);
    if (after > 0) std::memcpy(large.data() + before + static_cast<std::size_t>(formatted), suffix, after + 1);
    emit_message(large.data());
    return static_cast<int>(length);
}

int emit_messagef(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    const int length = emit_composed(nullptr, nullptr, format, args);
    va_end(args);
    return length;
}

CallMessages::CallMessages(fedorov_message_handler handler, void *context)
    : saved_handler_(call_handler), saved_context_(call_context) {
    if (handler == nullptr) return;
    call_handler = handler;
    call_context = context;
}

CallMessages::~CallMessages() {
    call_handler = saved_handler_;
    call_context = saved_context_;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void fedorov_set_message_handler(fedorov_message_handler handler, void *context) {
    fedorov::installed_handler = handler;
    fedorov::installed_context = handler != nullptr ? context : nullptr;
}

}  // extern "C"
