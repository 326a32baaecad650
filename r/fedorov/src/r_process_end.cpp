// The R build's end_process, in place of base/process_end.cpp: R's error,
// which returns to the R prompt instead of ending the session. No routine of
// the package reaches it (inside an entry point a failure is a status); only
// native code calling the record operations directly could.
#include <R_ext/Error.h>

#include "base/port.h"

namespace fedorov {

void end_process() { Rf_error("fedorov: the library cannot go on (out of memory)"); }

}  // namespace fedorov
