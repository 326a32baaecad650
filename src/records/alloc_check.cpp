#include "records/alloc_check.h"

#include <cstdio>

namespace fedorov {

void allocation_failed(const char *expression) {
    std::fprintf(stderr, "fedorov: Assertion `%s' failed.\n", expression);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fedorov
