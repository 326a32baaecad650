#include "host/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/allocation.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> failing{0};
std::atomic<bool> refused{false};

// True when this allocation is the one to refuse.
bool refuse_this_one() {
    if (!armed.load()) return false;
    const long number = ++allocations;
    if (number != failing.load()) return false;
    refused = true;
    return true;
}

void *allocate_or_throw(std::size_t size) {
    if (refuse_this_one()) throw std::bad_alloc();
    void *block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

namespace fedorov {

// In place of records/system_allocator.cpp: the linker takes this definition
// and leaves that object of the archive out.
void *allocate_zeroed(std::size_t count, std::size_t size) {
    if (refuse_this_one()) return nullptr;
    return std::calloc(count, size);
}

}  // namespace fedorov

// The replaceable global allocation functions; the array and nothrow forms
// of libstdc++ call these.
void *operator new(std::size_t size) { return allocate_or_throw(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace fedorov_test {

ArmedAllocator::ArmedAllocator(long fail_at) {
    allocations = 0;
    failing = fail_at;
    refused = false;
    armed = true;
}
ArmedAllocator::~ArmedAllocator() { armed = false; }
long ArmedAllocator::count() const { return allocations.load(); }
bool ArmedAllocator::failed() const { return refused.load(); }

UnarmedAllocator::UnarmedAllocator() : was_armed_(armed.exchange(false)) {}
UnarmedAllocator::~UnarmedAllocator() { armed = was_armed_; }

}  // namespace fedorov_test
