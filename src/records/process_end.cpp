// The library's only way out of the process (see end_process), alone in its
// file so that a host build (the R package) can link its own in its place.
#include <cstdlib>

#include "records/alloc_check.h"

namespace fedorov {

void end_process() { std::abort(); }

}  // namespace fedorov
