// The default allocator of zero_alloc (see base/allocation.h).
#include <cstdlib>

#include "base/allocation.h"

namespace fedorov {

void *allocate_zeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }

}  // namespace fedorov
