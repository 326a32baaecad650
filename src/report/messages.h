// The library's one message sink: every message of every operation goes
// through emit_message, so a host can route them (R's console, a log, a test).
#ifndef FEDOROV_REPORT_MESSAGES_H
#define FEDOROV_REPORT_MESSAGES_H

namespace fedorov {

// Sends the bytes of text, unchanged, to the installed handler (stderr by
// default).
void emit_message(const char *text);

// printf-style formatting, then emit_message. Returns the number of bytes
// of the message, as fprintf would have.
// MinGW's "printf" archetype is Microsoft's; the C++ runtime there formats as
// C99 does (%zu, %lld), so the checks follow gnu_printf.
int emit_messagef(const char *format, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace fedorov

#endif
