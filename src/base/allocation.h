// Zero-filled storage, checked at once in every build type (FEDOROV_CHECK,
// base/failure.h): a failed allocation raises FEDOROV_OUT_OF_MEMORY.
#ifndef FEDOROV_BASE_ALLOCATION_H
#define FEDOROV_BASE_ALLOCATION_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/failure.h"

namespace fedorov {

// The library's one call of calloc. It lives alone in
// base/system_allocator.cpp so that a test executable can link a failing
// one in its place; the library pays one plain call, as for calloc itself.
void *allocate_zeroed(std::size_t count, std::size_t size);

// calloc that never mistakes an empty array for a failure: zero elements
// still yield a distinct, releasable block.
template <typename T>
T *zero_alloc(std::size_t count) {
    if (count > PTRDIFF_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(allocate_zeroed(count > 0 ? count : 1, sizeof(T)));
}

// Converts a count from the C interface; a negative count becomes one that no
// allocator satisfies, so the check that follows reports it.
inline std::size_t element_count(long long count) {
    return count < 0 ? SIZE_MAX : static_cast<std::size_t>(count);
}

// A zero-filled work array released when it goes out of scope; for the
// numerical steps, which obtain their storage at the start of each call.
template <typename T>
class WorkArray {
public:
    explicit WorkArray(std::size_t count) : data_(zero_alloc<T>(count)) {}
    ~WorkArray() { std::free(data_); }
    WorkArray(const WorkArray &) = delete;
    WorkArray &operator=(const WorkArray &) = delete;
    T *get() const { return data_; }
    T &operator[](std::size_t i) const { return data_[i]; }

private:
    T *data_;
};

}  // namespace fedorov

#endif
