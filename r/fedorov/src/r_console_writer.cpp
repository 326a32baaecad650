// The R build's default destination of the library's messages, in place of
// the standard error stream: R's console, through REprintf (so that sink()
// and capture.output(type = "message") see them).
#include <R_ext/Print.h>

#include "base/port.h"

namespace fedorov {

void write_default_message(const char *text) { REprintf("%s", text); }

}  // namespace fedorov
