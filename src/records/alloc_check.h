// Allocation checks that stay on in every build type.
//
// Inside an entry point (FedorovInit_R and the engine's operations, each run
// through host/unexpected_error.h's run_reporting_errors) a failed check
// sends its message and throws allocation_failure; the owners of what the
// call built release it while the exception unwinds, and the entry point
// returns FEDOROV_OUT_OF_MEMORY. A record operation called directly keeps its
// documented contract: the message, then the end of the process.
#ifndef FEDOROV_RECORDS_ALLOC_CHECK_H
#define FEDOROV_RECORDS_ALLOC_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace fedorov {

// Thrown inside an entry point once the failure's message has been sent.
class allocation_failure : public std::exception {
public:
    const char *what() const noexcept override { return "allocation failure"; }
};

// Marks the running thread as inside an entry point for the scope's life
// (scopes nest).
class entry_point_scope {
public:
    entry_point_scope();
    ~entry_point_scope();
    entry_point_scope(const entry_point_scope &) = delete;
    entry_point_scope &operator=(const entry_point_scope &) = delete;
};
bool inside_entry_point();

// The host's own code (a progress callback, a message handler) runs as if
// outside every entry point: a record operation that it calls keeps its
// contract, and no exception is thrown into the host's frames.
class host_code_scope {
public:
    host_code_scope();
    ~host_code_scope();
    host_code_scope(const host_code_scope &) = delete;
    host_code_scope &operator=(const host_code_scope &) = delete;

private:
    int saved_depth_;
};

// A failed check of the allocation that `expression` tests. Inside an entry
// point: "Out of memory: the check `<expression>' failed.", then
// allocation_failure. Otherwise: "fedorov: Assertion `<expression>' failed.",
// then the end of the process.
[[noreturn]] void allocation_failed(const char *expression);

// Storage that std::bad_alloc refused (a work vector, say), named by
// `storage`: "Out of memory: <storage> could not be allocated." inside an
// entry point, then allocation_failure; otherwise as allocation_failed.
[[noreturn]] void storage_failed(const char *storage);

// Ends the process: what a record operation called directly does when it
// cannot go on (the header's contract). The only way out of the process in
// the library.
[[noreturn]] void end_process();

// The library's one call of calloc. It lives alone in
// records/system_allocator.cpp so that a test executable can link a failing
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

// The expression is reported as written, e.g. FEDOROV_CHECK(p->tps!=NULL).
#define FEDOROV_CHECK(expression) ((expression) ? (void)0 : ::fedorov::allocation_failed(#expression))

#endif
