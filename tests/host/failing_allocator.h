// An allocator for the failing-allocator test: every allocation of the
// library while armed (zero_alloc's calloc and C++ operator new) is counted,
// and the one numbered fail_at (from 1) fails. The test executable that
// includes failing_allocator.cpp links it in place of the library's own.
#ifndef FEDOROV_TESTS_HOST_FAILING_ALLOCATOR_H
#define FEDOROV_TESTS_HOST_FAILING_ALLOCATOR_H

namespace fedorov_test {

// Counts (and fails) allocations for its lifetime; fail_at 0 fails none.
class ArmedAllocator {
public:
    explicit ArmedAllocator(long fail_at);
    ~ArmedAllocator();
    ArmedAllocator(const ArmedAllocator &) = delete;
    ArmedAllocator &operator=(const ArmedAllocator &) = delete;
    long count() const;   // allocations asked for so far
    bool failed() const;  // the one numbered fail_at was refused
};

// Suspends the counting for its lifetime (the test's own allocations in a
// message handler, say).
class UnarmedAllocator {
public:
    UnarmedAllocator();
    ~UnarmedAllocator();
    UnarmedAllocator(const UnarmedAllocator &) = delete;
    UnarmedAllocator &operator=(const UnarmedAllocator &) = delete;

private:
    bool was_armed_;
};

}  // namespace fedorov_test

#endif
