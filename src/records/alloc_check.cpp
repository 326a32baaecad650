#include "records/alloc_check.h"

#include <cstdlib>

#include "report/messages.h"

namespace fedorov {

void allocation_failed(const char *expression) {
    emit_messagef("fedorov: Assertion `%s' failed.\n", expression);
    end_process();
}

}  // namespace fedorov
