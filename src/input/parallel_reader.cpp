#include "input/parallel_reader.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "input/chunked_reader.h"
#include "input/number_scan.h"
#include "parallel/threads.h"
#include "records/packed.h"

namespace fedorov {
namespace {

// Bytes of the file that one thread reads and converts at a time.
constexpr std::int64_t window_bytes = std::int64_t(4) << 20;
// How far a thread reads past its window to finish the token cut there.
constexpr std::int64_t slack_bytes = std::int64_t(64) << 10;

enum token_kind : unsigned char { integer_literal, real_number, malformed };

// One thread's share of a round: the tokens that start in its window, in
// file order, each converted as a real (exactly as the sequential reader
// converts it) and marked when it is a plain integer.
struct window_tokens {
    std::vector<char> bytes;
    std::vector<double> values;
    std::vector<unsigned char> kinds;
    bool declined = false;
};

bool read_fully(int fd, char *into, std::int64_t count, std::int64_t offset) {
#ifdef _WIN32
    // No positioned reads: the sequential reader reads the file.
    (void)fd, (void)into, (void)offset;
    return count == 0;
#else
    while (count > 0) {
        const ssize_t got = pread(fd, into, static_cast<std::size_t>(count), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        count -= got;
        offset += got;
    }
    return true;
#endif
}

// Tokens starting in [begin, end) of the file; the token cut at begin
// belongs to the window before.
void convert_window(int fd, std::int64_t size, std::int64_t begin, std::int64_t end, window_tokens &out) {
    out.values.clear();
    out.kinds.clear();
    if (begin >= end) return;
    const std::int64_t read_from = begin > 0 ? begin - 1 : 0;
    const std::int64_t read_to = end + slack_bytes < size ? end + slack_bytes : size;
    out.bytes.resize(static_cast<std::size_t>(read_to - read_from));
    if (!read_fully(fd, out.bytes.data(), read_to - read_from, read_from)) {
        out.declined = true;
        return;
    }
    const char *data = out.bytes.data();
    const char *c = data + (begin - read_from);
    const char *own_end = data + (end - read_from);
    const char *last = data + (read_to - read_from);
    const bool at_end_of_file = read_to == size;
    if (begin > 0 && !is_space(data[0]))
        while (c != last && !is_space(*c)) ++c;
    for (;;) {
        while (c != last && is_space(*c)) ++c;
        if (c >= own_end) return;
        double value = 0.0;
        const char *number_end = scan_decimal_prefix(c, last, value);
        unsigned char kind = real_number;
        if (number_end != nullptr && (number_end == last ? at_end_of_file : is_space(*number_end))) {
            const char *digits = *c == '-' || *c == '+' ? c + 1 : c;
            if (number_end > digits && detail::skip_digits(digits, number_end) == number_end)
                kind = integer_literal;
        } else {
            number_end = c;
            while (number_end != last && !is_space(*number_end)) ++number_end;
            if (number_end == last && !at_end_of_file) {
                out.declined = true;  // the token goes on past the slack
                return;
            }
            const std::string_view token(c, static_cast<std::size_t>(number_end - c));
            if (!scan_double(token, value)) kind = malformed;
        }
        out.values.push_back(value);
        out.kinds.push_back(kind);
        c = number_end;
    }
}

// The sequential pass: gives the numbers, in file order, their places.
class assembler {
public:
    assembler(int ncand, int p, int N, candidate_numbers &out)
        : ncand_(ncand), p_(p), entries_(packed_size(p)), subjects_(static_cast<double>(N)), out_(out) {}

    bool start(std::int64_t size) {
        // Every number takes at least two bytes (itself and a separator), so
        // the file bounds the count; the reservation is only address space
        // until it is written.
        const std::int64_t at_most = size / (2 * (3 + static_cast<std::int64_t>(p_) * p_)) + 1;
        const std::int64_t expected = ncand_ > 0 && ncand_ < at_most ? ncand_ : at_most;
        const std::size_t count = static_cast<std::size_t>(expected);
        if (!out_.time_offset.make_room(1)) return false;
        *out_.time_offset.end() = 0;
        out_.time_offset.grow_by(1);
        // A failed reservation only means growing as the candidates come.
        if (count <= SIZE_MAX / static_cast<std::size_t>(entries_ > 0 ? entries_ : 1)) {
            out_.fisher.reserve(count * static_cast<std::size_t>(entries_));
            out_.ntps.reserve(count);
            out_.time_offset.reserve(count + 1);
        }
        return true;
    }

    bool finished() const { return ncand_ > 0 && out_.count == static_cast<std::size_t>(ncand_); }

    // After the last token: whole candidates only, and as many as asked.
    bool complete() const {
        return stage_ == stage::label && (ncand_ > 0 ? finished() : out_.count > 0);
    }

    bool feed(const double *values, const unsigned char *kinds, std::size_t n) {
        std::size_t i = 0;
        while (i < n) {
            if (finished()) return true;
            switch (stage_) {
            case stage::label:
                if (!is_int(values[i], kinds[i])) return false;
                ++i;
                stage_ = stage::ntps;
                break;
            case stage::ntps: {
                if (!is_int(values[i], kinds[i]) || values[i] < 1.0) return false;
                if (out_.count >= static_cast<std::size_t>(INT_MAX)) return false;  // a set counts in int
                ntps_ = static_cast<int>(values[i]);
                ++i;
                if (!out_.fisher.make_room(static_cast<std::size_t>(entries_)) || !out_.ntps.make_room(1) ||
                    !out_.time_offset.make_room(1))
                    return false;
                samples_ = static_cast<double>(ntps_);
                times_left_ = ntps_;
                stage_ = stage::times;
                break;
            }
            case stage::times: {
                std::size_t m = n - i < static_cast<std::size_t>(times_left_) ? n - i
                                                                             : static_cast<std::size_t>(times_left_);
                if (!out_.times.make_room(m)) return false;
                double *times = out_.times.end();
                for (std::size_t t = 0; t < m; ++t) {
                    if (kinds[i + t] == malformed) return false;
                    times[t] = values[i + t];
                }
                out_.times.grow_by(m);
                i += m;
                times_left_ -= static_cast<int>(m);
                if (times_left_ == 0) {
                    stage_ = stage::matrix;
                    row_ = column_ = 0;
                    stored_ = out_.fisher.end();
                    if (p_ == 0) finish_candidate();
                }
                break;
            }
            case stage::matrix:
                // Rows in packed order: the lower triangle is kept, each entry
                // v becoming N * v / ntps in that order; the rest is checked.
                for (; i < n; ++i) {
                    if (kinds[i] == malformed) return false;
                    if (column_ <= row_) {
                        // A kept entry must be finite; the sequential reader names it.
                        if (!std::isfinite(values[i])) return false;
                        *stored_++ = subjects_ * values[i] / samples_;
                    }
                    if (++column_ == p_) {
                        column_ = 0;
                        if (++row_ == p_) {
                            ++i;
                            finish_candidate();
                            break;
                        }
                    }
                }
                break;
            }
        }
        return true;
    }

private:
    enum class stage { label, ntps, times, matrix };

    static bool is_int(double value, unsigned char kind) {
        return kind == integer_literal && value >= -2147483648.0 && value <= 2147483647.0;
    }

    void finish_candidate() {
        out_.fisher.grow_by(static_cast<std::size_t>(entries_));
        *out_.ntps.end() = ntps_;
        out_.ntps.grow_by(1);
        *out_.time_offset.end() = out_.times.size();
        out_.time_offset.grow_by(1);
        ++out_.count;
        stage_ = stage::label;
    }

    const int ncand_, p_, entries_;
    const double subjects_;
    candidate_numbers &out_;
    stage stage_ = stage::label;
    int ntps_ = 0, times_left_ = 0, row_ = 0, column_ = 0;
    double samples_ = 1.0;
    double *stored_ = nullptr;
};

}  // namespace

parallel_read read_candidates_parallel(int fd, std::int64_t size, int ncand, int p, int N, int threads,
                                       candidate_numbers &out) {
    if (ncand < 0 || p < 0 || p > 46340 || size <= 0) return parallel_read::declined;
    // A thread's window is worth at least four grains of bytes.
    const int parts = useful_parts(resolve_thread_count(threads), static_cast<double>(size),
                                   4.0 * current_thread_grain());
    std::int64_t window = (size + parts - 1) / parts;
    if (window > window_bytes) window = window_bytes;
    const std::int64_t round_bytes = window * parts;
    try {
        std::vector<window_tokens> tokens(static_cast<std::size_t>(parts));
        assembler numbers(ncand, p, N, out);
        if (!numbers.start(size)) return parallel_read::declined;
        for (std::int64_t round = 0; round < size && !numbers.finished(); round += round_bytes) {
            run_parts(parts, [&](int part) {
                const std::int64_t begin = round + window * part;
                const std::int64_t end = begin + window < size ? begin + window : size;
                try {
                    convert_window(fd, size, begin < size ? begin : size, end, tokens[part]);
                } catch (const std::bad_alloc &) {
                    tokens[part].declined = true;
                }
            });
            for (const window_tokens &part : tokens) {
                if (part.declined) return parallel_read::declined;
                if (!numbers.feed(part.values.data(), part.kinds.data(), part.values.size()))
                    return parallel_read::declined;
            }
        }
        if (!numbers.complete()) return parallel_read::declined;
    } catch (const std::bad_alloc &) {
        return parallel_read::declined;
    }
    // Give back the address space reserved beyond what was read.
    out.fisher.reserve_exactly(out.fisher.size());
    out.times.reserve_exactly(out.times.size());
    out.ntps.reserve_exactly(out.ntps.size());
    out.time_offset.reserve_exactly(out.time_offset.size());
    return parallel_read::done;
}

}  // namespace fedorov
