// The library's one message sink: every message of every operation goes
// through emit_message, to the handler of the engine call in progress on this
// thread (fedorov_options.message_handler), else to the process-wide handler
// (fedorov_set_message_handler), else to the default writer (port.h).
#ifndef FEDOROV_BASE_MESSAGES_H
#define FEDOROV_BASE_MESSAGES_H

#include <cstdarg>

#include "fedorov.h"

// MinGW's "printf" archetype is Microsoft's; the C++ runtime there formats as
// C99 does (%zu, %lld), so the checks follow gnu_printf.
#if defined(__MINGW32__)
#define FEDOROV_PRINTF(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#elif defined(__GNUC__) || defined(__clang__)
#define FEDOROV_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define FEDOROV_PRINTF(format_index, first_argument)
#endif

namespace fedorov {

// Sends the bytes of text, unchanged but for the bytes that a terminal would
// act on rather than show (base/escaped_text.h): a message made from printable
// input keeps its bytes.
void emit_message(const char *text);

// printf-style formatting, then emit_message. Returns the number of bytes
// of the message, as fprintf would have. A message too long for the stack
// is never lost for want of memory: it is sent cut short.
int emit_messagef(const char *format, ...) FEDOROV_PRINTF(1, 2);

// prefix, then the formatted text, then suffix, as one message (prefix and
// suffix may be null). Returns the message's length.
int emit_composed(const char *prefix, const char *suffix, const char *format, std::va_list &args);

// While it lives, the messages sent on this thread go to handler, the host's
// handler for one call; a null handler leaves them where they went. Scopes
// nest. Messages are sent only on the thread that runs the call, never on
// the workers of its scans.
class CallMessages {
public:
    CallMessages(fedorov_message_handler handler, void *context);
    ~CallMessages();
    CallMessages(const CallMessages &) = delete;
    CallMessages &operator=(const CallMessages &) = delete;

private:
    fedorov_message_handler saved_handler_;
    void *saved_context_;
};

}  // namespace fedorov

#endif
