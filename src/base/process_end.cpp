// The library's only way out of the process (a link seam, see port.h).
#include <cstdlib>

#include "base/port.h"

namespace fedorov {

void end_process() { std::abort(); }

}  // namespace fedorov
