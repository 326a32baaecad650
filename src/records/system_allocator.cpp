// The default allocator of zero_alloc (see records/alloc_check.h).
#include <cstdlib>

#include "records/alloc_check.h"

namespace fedorov {

void *allocate_zeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }

}  // namespace fedorov
