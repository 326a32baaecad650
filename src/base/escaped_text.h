// Text from outside the library (a candidate file's tokens, file names) as
// a message may show it.
#ifndef FEDOROV_BASE_ESCAPED_TEXT_H
#define FEDOROV_BASE_ESCAPED_TEXT_H

#include <cstddef>

namespace fedorov {

// Writes the length bytes of text to out (capacity bytes, NUL-terminated,
// cut short when too small) with every byte of a control character shown as
// \xNN: the C0 controls but the line end, DEL, and the C1 controls (encoded
// in UTF-8, or single bytes 0x80 to 0x9F outside UTF-8). Every other byte is
// kept, so UTF-8 and ISO 8859-1 text that can be shown is unchanged, and a
// NUL no longer ends the text. Returns the length of the whole escaped text,
// as snprintf does.
std::size_t escape_controls(const char *text, std::size_t length, char *out, std::size_t capacity);

// Whether escape_controls would change text.
bool holds_controls(const char *text, std::size_t length);

}  // namespace fedorov

#endif
