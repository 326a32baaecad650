// The library's only write to the standard error stream: the message sink's
// default destination.
#include "report/stderr_sink.h"

#include <cstdio>

namespace fedorov {

void write_default_message(const char *text) { std::fputs(text, stderr); }

}  // namespace fedorov
