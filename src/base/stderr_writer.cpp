// The library's only write to the standard error stream: the message sink's
// default destination (a link seam, see port.h).
#include <cstdio>

#include "base/port.h"

namespace fedorov {

void write_default_message(const char *text) { std::fputs(text, stderr); }

}  // namespace fedorov
