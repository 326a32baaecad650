#include "input/parallel_reader.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "input/chunked_reader.h"
#include "input/number_scan.h"
#include "parallel/threads.h"
#include "records/packed.h"

namespace fedorov {
namespace {

// Bytes of the file that one thread reads and examines at a time.
constexpr std::int64_t window_bytes = std::int64_t(4) << 20;

// What the first pass learns of a token: its form only. Numbers are
// converted later, and only those that are kept.
enum token_kind : unsigned char {
    integer_literal,  // a sign and digits: a label or an ntps, or a real
    decimal_number,   // the decimal form that the sequential reader checks
    other_form,       // hexadecimal, infinity, NaN, or malformed: strtod decides
};

// One thread's share of a round: the bytes of its window, read once, and
// where each token lies that lies wholly in it after its first white space,
// in file order. What comes before that white space (the head) and the token
// cut at the window's end (from tail) are joined by the sequential pass to
// the neighbouring windows' pieces.
struct window_tokens {
    std::vector<char> bytes;
    std::vector<std::uint32_t> offsets;
    std::vector<unsigned char> kinds;
    std::size_t head = 0, tail = 0;
    bool spaced = false;          // the window holds a white space
    bool at_end_of_file = false;  // the window ends the file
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

// The form of the token at c, which ends at the first white space or at
// last; end receives its end.
unsigned char classify(const char *c, const char *last, const char *&end) {
    const char *token_end = skip_decimal_prefix(c, last);
    if (token_end != nullptr && (token_end == last || is_space(*token_end))) {
        end = token_end;
        const char *digits = *c == '-' || *c == '+' ? c + 1 : c;
        return token_end > digits && detail::skip_digits(digits, token_end) == token_end ? integer_literal
                                                                                        : decimal_number;
    }
    token_end = c;
    while (token_end != last && !is_space(*token_end)) ++token_end;
    end = token_end;
    return other_form;
}

// The window [begin, end) of the file.
void find_tokens(int fd, std::int64_t size, std::int64_t begin, std::int64_t end, window_tokens &out) {
    out.offsets.clear();
    out.kinds.clear();
    out.head = out.tail = 0;
    out.spaced = false;
    out.at_end_of_file = end >= size;
    if (begin >= end) {
        out.bytes.clear();
        return;
    }
    out.bytes.resize(static_cast<std::size_t>(end - begin));
    if (!read_fully(fd, out.bytes.data(), end - begin, begin)) {
        out.declined = true;
        return;
    }
    const char *data = out.bytes.data();
    const char *last = data + out.bytes.size();
    const char *c = data;
    while (c != last && !is_space(*c)) ++c;
    out.head = static_cast<std::size_t>(c - data);
    out.spaced = c != last;
    out.tail = out.bytes.size();
    if (!out.spaced) return;
    for (;;) {
        while (c != last && is_space(*c)) ++c;
        if (c == last) return;
        const char *token_end = nullptr;
        const unsigned char kind = classify(c, last, token_end);
        if (token_end == last && !out.at_end_of_file) {
            out.tail = static_cast<std::size_t>(c - data);
            return;
        }
        out.offsets.push_back(static_cast<std::uint32_t>(c - data));
        out.kinds.push_back(kind);
        c = token_end;
    }
}

// The tokens of a round in file order: the part of a candidate carried over
// from the round before, then every window's.
struct token_run {
    const char *bytes;
    const char *bytes_end;
    const std::uint32_t *offsets;
    const unsigned char *kinds;
    std::size_t count;
};

// A position in the runs of a round, moved forward only.
struct token_cursor {
    const std::vector<token_run> *runs;
    std::size_t run = 0, index = 0;

    void skip_empty() {
        while (run < runs->size() && index >= (*runs)[run].count) index -= (*runs)[run].count, ++run;
    }
    void advance(std::size_t k) {
        index += k;
        skip_empty();
    }
    unsigned char kind() const { return (*runs)[run].kinds[index]; }
    const char *text() const { return (*runs)[run].bytes + (*runs)[run].offsets[index]; }
    std::string_view token() const {
        const char *first = text(), *end = first;
        const char *last = (*runs)[run].bytes_end;
        while (end != last && !is_space(*end)) ++end;
        return std::string_view(first, static_cast<std::size_t>(end - first));
    }
    // The token as a real, as the sequential reader converts it.
    bool real(double &value) const {
        if (kind() != other_form) {
            const char *first = text(), *last = (*runs)[run].bytes_end;
            const char *end = scan_decimal_prefix(first, last, value);
            if (end != nullptr && (end == last || is_space(*end))) return true;
        }
        return scan_double(token(), value);
    }
    // The token as a label or an ntps.
    bool integer(int &value) const {
        return kind() == integer_literal && scan_integer(token(), value) == integer_scan::ok;
    }
    // A real whose value is not kept: its form only, as the sequential reader
    // checks it.
    bool well_formed() const {
        double ignored = 0.0;
        return kind() != other_form || real(ignored);
    }
    // Moves to the next token (within runs that are not all empty).
    void next() {
        if (++index >= (*runs)[run].count) advance(0);
    }
};

// Where one candidate's numbers are: its times start at the cursor.
struct candidate_place {
    token_cursor times;
    int ntps;
};

// Gives the numbers their places. The only sequential part is the skeleton:
// reading each candidate's ntps, which says where the next one starts; the
// numbers themselves are checked and stored by several threads.
class assembler {
public:
    assembler(int ncand, int p, int N, int parts, candidate_numbers &out)
        : ncand_(ncand), p_(p), entries_(packed_size(p)), subjects_(static_cast<double>(N)), parts_(parts),
          out_(out) {}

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

    // After the last round: whole candidates only, and as many as asked.
    bool complete() const {
        return ncand_ > 0 ? finished() : carry_.offsets.empty() && pending_.empty() && out_.count > 0;
    }

    // One round's windows, in order. False: decline.
    bool feed(const std::vector<window_tokens> &windows) {
        // The tokens cut between windows, joined.
        std::vector<int> joint_of(windows.size(), -1);
        joints_.bytes.clear();
        joints_.offsets.clear();
        joints_.kinds.clear();
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const window_tokens &window = windows[w];
            if (window.bytes.empty()) continue;
            pending_.append(window.bytes.data(), window.head);
            // Longer than the sequential reader takes: it names the fault.
            if (pending_.size() > chunked_reader::max_token_length) return false;
            if (!window.spaced && !window.at_end_of_file) continue;
            if (!pending_.empty()) {
                joint_of[w] = static_cast<int>(joints_.offsets.size());
                joints_.offsets.push_back(static_cast<std::uint32_t>(joints_.bytes.size()));
                joints_.bytes.insert(joints_.bytes.end(), pending_.begin(), pending_.end());
                joints_.bytes.push_back(' ');
            }
            pending_.assign(window.bytes.data() + window.tail, window.bytes.size() - window.tail);
        }
        const char *joint_bytes = joints_.bytes.data();
        for (std::uint32_t offset : joints_.offsets) {
            const char *end = nullptr;
            joints_.kinds.push_back(classify(joint_bytes + offset, joint_bytes + joints_.bytes.size(), end));
        }
        std::vector<token_run> runs;
        runs.push_back(run_of(carry_));
        std::size_t total = carry_.offsets.size();
        for (std::size_t w = 0; w < windows.size(); ++w) {
            if (joint_of[w] >= 0) {
                const std::size_t j = static_cast<std::size_t>(joint_of[w]);
                runs.push_back({joint_bytes, joint_bytes + joints_.bytes.size(), joints_.offsets.data() + j,
                                joints_.kinds.data() + j, 1});
                ++total;
            }
            runs.push_back(run_of(windows[w]));
            total += windows[w].offsets.size();
        }
        token_cursor at{&runs};
        at.skip_empty();
        std::size_t used = 0;
        places_.clear();
        std::size_t round_times = 0;
        const std::size_t matrix_numbers = static_cast<std::size_t>(p_) * static_cast<std::size_t>(p_);
        for (;;) {
            if (ncand_ > 0 && out_.count + places_.size() == static_cast<std::size_t>(ncand_)) break;
            if (total - used < 2) break;
            int label = 0, ntps = 0;
            if (!at.integer(label)) return false;
            at.next();
            if (!at.integer(ntps) || ntps < 1) return false;
            const std::size_t numbers = 2 + static_cast<std::size_t>(ntps) + matrix_numbers;
            if (total - used < numbers) {
                // The candidate goes on in the next round.
                at = token_cursor{&runs};
                at.skip_empty();
                at.advance(used);
                break;
            }
            if (out_.count + places_.size() >= static_cast<std::size_t>(INT_MAX)) return false;  // counts are int
            at.next();
            places_.push_back({at, ntps});
            round_times += static_cast<std::size_t>(ntps);
            used += numbers;
            at.advance(numbers - 2);
        }
        if (!store(round_times)) return false;
        // What is left (the start of a candidate) is carried to the next round,
        // unless enough candidates were read.
        window_tokens carried;
        if (!finished()) {
            for (std::size_t k = used; k < total; ++k, at.next()) {
                const std::string_view token = at.token();
                carried.offsets.push_back(static_cast<std::uint32_t>(carried.bytes.size()));
                carried.kinds.push_back(at.kind());
                carried.bytes.insert(carried.bytes.end(), token.begin(), token.end());
                carried.bytes.push_back(' ');
                // A candidate longer than a window is left to the sequential reader.
                if (carried.bytes.size() > static_cast<std::size_t>(window_bytes)) return false;
            }
        }
        std::swap(carry_, carried);
        return true;
    }

private:
    static token_run run_of(const window_tokens &window) {
        return {window.bytes.data(), window.bytes.data() + window.bytes.size(), window.offsets.data(),
                window.kinds.data(), window.offsets.size()};
    }

    // The round's candidates into the blocks, split over the threads.
    bool store(std::size_t round_times) {
        const std::size_t n = places_.size();
        if (n == 0) return true;
        const std::size_t entries = static_cast<std::size_t>(entries_);
        if (!out_.fisher.make_room(n * entries) || !out_.times.make_room(round_times) ||
            !out_.ntps.make_room(n) || !out_.time_offset.make_room(n))
            return false;
        double *fisher = out_.fisher.end();
        double *times = out_.times.end();
        std::size_t *offsets = out_.time_offset.end();
        int *ntps = out_.ntps.end();
        std::size_t offset = out_.times.size();
        std::vector<std::size_t> first_time(n);
        for (std::size_t c = 0; c < n; ++c) {
            first_time[c] = offset - out_.times.size();
            ntps[c] = places_[c].ntps;
            offset += static_cast<std::size_t>(places_[c].ntps);
            offsets[c] = offset;
        }
        const int parts = useful_parts(parts_, static_cast<double>(n * (entries + 2)), current_thread_grain());
        unsigned char faulty[max_threads] = {};
        run_parts(parts, [&](int part) {
            const std::size_t begin = part_begin(n, parts, part), end = part_begin(n, parts, part + 1);
            for (std::size_t c = begin; c < end && !faulty[part]; ++c)
                faulty[part] = !store_candidate(places_[c], times + first_time[c], fisher + c * entries);
        });
        for (int part = 0; part < parts; ++part)
            if (faulty[part]) return false;
        out_.fisher.grow_by(n * entries);
        out_.times.grow_by(round_times);
        out_.ntps.grow_by(n);
        out_.time_offset.grow_by(n);
        out_.count += n;
        return true;
    }

    // Rows in packed order: the lower triangle is kept, each entry v becoming
    // N * v / ntps in that order; the rest is only checked.
    bool store_candidate(const candidate_place &place, double *times, double *fisher) const {
        token_cursor at = place.times;
        for (int t = 0; t < place.ntps; ++t, at.next())
            if (!at.real(times[t])) return false;
        const double samples = static_cast<double>(place.ntps);
        for (int i = 0; i < p_; ++i) {
            for (int j = 0; j <= i; ++j, at.next()) {
                double v = 0.0;
                // A kept entry must be finite; the sequential reader names it.
                if (!at.real(v) || !std::isfinite(v)) return false;
                *fisher++ = subjects_ * v / samples;
            }
            for (int j = i + 1; j < p_; ++j, at.next())
                if (!at.well_formed()) return false;
        }
        return true;
    }

    const int ncand_, p_, entries_;
    const double subjects_;
    const int parts_;
    candidate_numbers &out_;
    std::vector<candidate_place> places_;
    window_tokens carry_;   // its bytes are the carried tokens' own copy
    window_tokens joints_;  // the tokens cut between this round's windows
    std::string pending_;   // the token cut at the round's end, so far
};

}  // namespace

parallel_read read_candidates_parallel(int fd, std::int64_t size, int ncand, int p, int N, int threads,
                                       candidate_numbers &out, std::int64_t window_limit) {
    if (ncand < 0 || p < 0 || p > 46340 || size <= 0) return parallel_read::declined;
    // A thread's window is worth at least four grains of bytes.
    const int parts = useful_parts(resolve_thread_count(threads), static_cast<double>(size),
                                   4.0 * current_thread_grain());
    std::int64_t window = (size + parts - 1) / parts;
    const std::int64_t largest_window = window_limit > 0 ? window_limit : window_bytes;
    if (window > largest_window) window = largest_window;
    const std::int64_t round_bytes = window * parts;
    try {
        // Two sets of windows: the threads convert one round while the
        // calling thread places the numbers of the round before.
        std::vector<window_tokens> tokens[2];
        tokens[0].resize(static_cast<std::size_t>(parts));
        tokens[1].resize(static_cast<std::size_t>(parts));
        assembler numbers(ncand, p, N, parts, out);
        if (!numbers.start(size)) return parallel_read::declined;
        std::int64_t round = 0;
        int current = 0;
        auto convert_round = [&](std::int64_t first, std::vector<window_tokens> &into) {
            return [&, first](int part) {
                const std::int64_t begin = first + window * part;
                const std::int64_t end = begin + window < size ? begin + window : size;
                try {
                    find_tokens(fd, size, begin < size ? begin : size, end, into[part]);
                } catch (const std::bad_alloc &) {
                    into[part].declined = true;
                }
            };
        };
        auto job = convert_round(round, tokens[current]);
        run_parts(parts, job);
        for (;;) {
            const std::int64_t next = round + round_bytes;
            const bool more = next < size;
            auto next_job = convert_round(next, tokens[1 - current]);
            std::unique_ptr<parts_in_background<decltype(next_job)>> ahead;
            if (more) ahead = std::make_unique<parts_in_background<decltype(next_job)>>(parts, next_job);
            for (const window_tokens &part : tokens[current])
                if (part.declined) return parallel_read::declined;
            if (!numbers.feed(tokens[current])) return parallel_read::declined;
            if (ahead) ahead->wait();
            if (!more || numbers.finished()) break;
            round = next;
            current = 1 - current;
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
