#include "records/alloc_check.h"

#include "report/messages.h"

namespace fedorov {
namespace {

thread_local int entry_point_depth = 0;

}  // namespace

entry_point_scope::entry_point_scope() { ++entry_point_depth; }
entry_point_scope::~entry_point_scope() { --entry_point_depth; }
bool inside_entry_point() { return entry_point_depth > 0; }

host_code_scope::host_code_scope() : saved_depth_(entry_point_depth) { entry_point_depth = 0; }
host_code_scope::~host_code_scope() { entry_point_depth = saved_depth_; }

void allocation_failed(const char *expression) {
    if (inside_entry_point()) {
        emit_messagef("Out of memory: the check `%s' failed.\n", expression);
        throw allocation_failure();
    }
    emit_messagef("fedorov: Assertion `%s' failed.\n", expression);
    end_process();
}

void storage_failed(const char *storage) {
    if (inside_entry_point()) {
        emit_messagef("Out of memory: %s could not be allocated.\n", storage);
        throw allocation_failure();
    }
    emit_messagef("fedorov: Assertion `%s' failed.\n", storage);
    end_process();
}

}  // namespace fedorov
