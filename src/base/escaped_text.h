// Text from outside the library (a candidate file's tokens, file names) as
// a message may show it.
#ifndef FEDOROV_BASE_ESCAPED_TEXT_H
#define FEDOROV_BASE_ESCAPED_TEXT_H

#include <string>
#include <string_view>

namespace fedorov {

// text with every byte of a control character shown as \xNN: the C0
// controls but the line end, DEL, and the C1 controls (encoded in UTF-8, or
// single bytes 0x80 to 0x9F outside UTF-8). Every other byte is kept, so
// UTF-8 and ISO 8859-1 text that can be shown is unchanged, and a NUL no
// longer ends the text.
std::string escaped_text(std::string_view text);

}  // namespace fedorov

#endif
