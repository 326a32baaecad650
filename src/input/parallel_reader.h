// The fast path of the candidate file reader: windows of a regular file are
// read, cut into tokens and converted by several threads; one sequential pass
// then assigns the numbers to candidates. It reports no error itself: on any
// irregularity it declines, and the sequential reader, which reads the same
// grammar, reads the file again and names the first fault exactly.
#ifndef FEDOROV_INPUT_PARALLEL_READER_H
#define FEDOROV_INPUT_PARALLEL_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "input/candidate_grammar.h"

namespace fedorov {

// A malloc'd array that grows by realloc, which the C library does for large
// blocks by remapping pages rather than copying them, so a growing arena
// never holds two copies of itself.
template <typename T>
class GrowingArray {
public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;
    GrowingArray(GrowingArray &&other) noexcept { swap(other); }
    GrowingArray &operator=(GrowingArray &&other) noexcept {
        swap(other);
        return *this;
    }
    ~GrowingArray() { std::free(data_); }
    void swap(GrowingArray &other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    bool reserve(std::size_t capacity) {
        if (capacity <= capacity_) return true;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        T *grown = static_cast<T *>(std::realloc(data_, capacity * sizeof(T)));
        if (grown == nullptr) return false;
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    // Shrinks (or grows) the block to exactly `capacity` elements, at least
    // the current ones; a failure keeps the larger block.
    void reserve_exactly(std::size_t capacity) {
        if (capacity < size_ || capacity == capacity_ || capacity > SIZE_MAX / sizeof(T)) return;
        T *resized = static_cast<T *>(std::realloc(data_, (capacity > 0 ? capacity : 1) * sizeof(T)));
        if (resized == nullptr) return;
        data_ = resized;
        capacity_ = capacity;
    }
    bool has_room(std::size_t more) const { return size_ + more <= capacity_; }
    // Room for `more` elements after the current ones.
    bool make_room(std::size_t more) {
        if (size_ + more <= capacity_) return true;
        const std::size_t doubled = capacity_ * 2 > 1024 ? capacity_ * 2 : 1024;
        return reserve(doubled > size_ + more ? doubled : size_ + more);
    }
    T *end() { return data_ + size_; }
    void grow_by(std::size_t count) { size_ += count; }
    T *data() const { return data_; }
    std::size_t size() const { return size_; }
    // Hands the block to the caller (free() releases it); the array is empty.
    T *release() {
        T *block = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return block;
    }

private:
    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The candidates as read, scaled by N / ntps (or unscaled): candidate c has ntps[c] times
// from times[time_offset[c]] and its packed matrix at fisher[c * p(p+1)/2].
struct CandidateNumbers {
    std::size_t count = 0;
    GrowingArray<int> ntps;
    GrowingArray<std::size_t> time_offset;  // count + 1 entries
    GrowingArray<double> times;
    GrowingArray<double> fisher;
};

enum class ParallelRead { done, declined };

// Reads ncand candidates of p parameters (ncand = 0: every whole candidate of
// the file), their matrices entered by scale, from the regular file open on
// fd, of `size` bytes, with `threads`
// threads, started once. Declines (and `out` is then meaningless) on a
// stream that is not a regular file, a malformed or short file, a read
// error, a token longer than 1 MiB at a window's end, a candidate longer than
// 4 MiB or an allocation failure. window_limit bounds each thread's share of
// a round, read as a few windows (0: 2 MiB, 512 KiB on one thread; tests
// make it small so that a file takes many rounds).
ParallelRead read_candidates_parallel(int fd, std::int64_t size, int ncand, int p, EntryScale scale, int threads,
                                      CandidateNumbers &out, std::int64_t window_limit = 0);

}  // namespace fedorov

#endif
