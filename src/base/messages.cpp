#include "base/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "base/escaped_text.h"
#include "base/port.h"

namespace fedorov {
namespace {

// The process-wide handler, installed before the optimisations start.
fedorov_message_handler installed_handler = nullptr;
void *installed_context = nullptr;

// The handler of the call in progress on this thread, if it gave one.
thread_local fedorov_message_handler call_handler = nullptr;
thread_local void *call_context = nullptr;

// How many bytes from text[i] make one character, and whether a terminal
// would act on it rather than show it.
struct Character {
    std::size_t length;
    bool control;
};

// The length of the well-formed UTF-8 sequence at text[i] of two bytes or
// more (Unicode, table 3-7), or 0.
std::size_t utf8_sequence(const char *text, std::size_t size, std::size_t i) {
    auto byte = [&](std::size_t k) { return i + k < size ? static_cast<unsigned char>(text[i + k]) : 0u; };
    auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
    const unsigned lead = byte(0);
    if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The C0 controls but the line end, DEL, and the C1 controls: in UTF-8
// (U+0080 to U+009F), or as single bytes 0x80 to 0x9F outside a UTF-8
// sequence (ISO 8859-1, the library's own encoding, puts them there).
Character character_at(const char *text, std::size_t size, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return {1, (lead < 0x20 && lead != '\n') || lead == 0x7F};
    const std::size_t length = utf8_sequence(text, size, i);
    if (length == 2 && lead == 0xC2) return {2, static_cast<unsigned char>(text[i + 1]) <= 0x9F};
    if (length > 0) return {length, false};
    return {1, lead <= 0x9F};
}

void deliver(const char *text) {
    if (call_handler != nullptr) {
        call_handler(call_context, text);
    } else if (installed_handler != nullptr) {
        installed_handler(installed_context, text);
    } else {
        write_default_message(text);
    }
}

}  // namespace

bool holds_controls(const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        const Character c = character_at(text, length, i);
        if (c.control) return true;
        i += c.length;
    }
    return false;
}

std::size_t escape_controls(const char *text, std::size_t length, char *out, std::size_t capacity) {
    static const char digits[] = "0123456789abcdef";
    // Room for limit bytes and the NUL; the length is counted on beyond it.
    const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < length;) {
        const Character c = character_at(text, length, i);
        for (std::size_t k = 0; k < c.length; k++) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const char escaped[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
            const char *piece = c.control ? escaped : &text[i + k];
            const std::size_t bytes = c.control ? 4 : 1;
            for (std::size_t b = 0; b < bytes; b++, used++)
                if (used < limit) out[used] = piece[b];
        }
        i += c.length;
    }
    if (capacity > 0) out[used < limit ? used : limit] = '\0';
    return used;
}

// A message whose bytes a terminal would act on (a control character that a
// candidate file or a file name carried) is sent with them escaped; the
// others, every message made from printable input, keep their bytes.
void emit_message(const char *text) {
    const std::size_t length = std::strlen(text);
    if (!holds_controls(text, length)) return deliver(text);
    char small[1024];
    const std::size_t needed = escape_controls(text, length, small, sizeof small);
    if (needed < sizeof small) return deliver(small);
    // Sent cut short rather than lost when there is no memory for it whole.
    const std::unique_ptr<char[]> large(new (std::nothrow) char[needed + 1]);
    if (large == nullptr) return deliver(small);
    escape_controls(text, length, large.get(), needed + 1);
    deliver(large.get());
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
