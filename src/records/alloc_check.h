// Allocation checks that stay on in every build type.
#ifndef FEDOROV_RECORDS_ALLOC_CHECK_H
#define FEDOROV_RECORDS_ALLOC_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fedorov {

// Sends "Assertion `<expression>' failed." to the message sink and ends the
// process.
[[noreturn]] void allocation_failed(const char *expression);

// Ends the process: what a record operation called directly does when it
// cannot go on (the header's contract). The only way out of the process in
// the library.
[[noreturn]] void end_process();

// calloc that never mistakes an empty array for a failure: zero elements
// still yield a distinct, releasable block.
template <typename T>
T *zero_alloc(std::size_t count) {
    if (count > PTRDIFF_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(std::calloc(count > 0 ? count : 1, sizeof(T)));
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

// The expression is reported as written, e.g. FEDOROV_CHECK(p->tps!=NULL).
#define FEDOROV_CHECK(expression) \
    ((expression) ? (void)0 : ::fedorov::allocation_failed(#expression))

#endif
