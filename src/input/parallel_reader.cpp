#include "input/parallel_reader.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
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

// Bytes of the file that one thread reads and examines in a round.
constexpr std::int64_t window_bytes = std::int64_t(4) << 20;

// Pieces of work per thread in each phase of a round: a thread slowed by
// another process on its core then holds the round up by one piece, not by
// its whole share.
constexpr int pieces_per_thread = 4;

// Runs job(k) for every k in [0, count) on `parts` threads, each taking the
// next piece when it is free. Which thread does a piece changes nothing: every
// piece writes only its own place.
template <class Job>
void run_pieces(int parts, std::size_t count, const Job &job) {
    std::atomic<std::size_t> next{0};
    run_parts(parts, [&](int) {
        for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed))
            job(k);
    });
}

// One thread's share of a round: the bytes of its window, read once, and
// where each token lies that lies wholly in it after its first white space,
// in file order. What comes before that white space (the head) and the token
// cut at the window's end (from tail) are joined by the sequential pass to
// the neighbouring windows' pieces.
struct window_tokens {
    std::vector<char> bytes;
    std::vector<std::uint32_t> offsets;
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

// The end of the token at c: the first white space, or last. Eight bytes at
// a time: the lowest byte below 0x21 of a word is found exactly by the
// borrow trick (higher ones may be false), then checked.
const char *token_end(const char *c, const char *last) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    while (last - c >= 8) {
        std::uint64_t word;
        std::memcpy(&word, c, sizeof word);
        const std::uint64_t below = (word - ones * 0x21) & ~word & high;
        if (below == 0) {
            c += 8;
            continue;
        }
        const char *found = c + __builtin_ctzll(below) / 8;
        if (is_space(*found)) return found;
        c = found + 1;
    }
#endif
    while (c != last && !is_space(*c)) ++c;
    return c;
}

#if defined(__SSE2__)
// Bit i set when byte i of the 64 at c is white space (' ' or '\t' to '\r',
// the latter found as c - 9 <= 4 unsigned).
std::uint64_t space_mask64(const char *c) {
    const __m128i blank = _mm_set1_epi8(' '), nine = _mm_set1_epi8(9), four = _mm_set1_epi8(4);
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 16 * k));
        const __m128i shifted = _mm_sub_epi8(bytes, nine);
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted);
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), control);
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space))) << (16 * k);
    }
    return mask;
}
#endif

// The window [begin, end) of the file.
void find_tokens(int fd, std::int64_t size, std::int64_t begin, std::int64_t end, window_tokens &out) {
    out.offsets.clear();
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
    // A token starts at every byte that is not white space after one that is.
    bool after_space = true;
#if defined(__SSE2__)
    while (last - c >= 64) {
        const std::uint64_t spaces = space_mask64(c);
        std::uint64_t starts = ~spaces & ((spaces << 1) | (after_space ? 1u : 0u));
        after_space = (spaces >> 63) != 0;
        const std::uint32_t at = static_cast<std::uint32_t>(c - data);
        while (starts != 0) {
            out.offsets.push_back(at + static_cast<std::uint32_t>(__builtin_ctzll(starts)));
            starts &= starts - 1;
        }
        c += 64;
    }
#endif
    for (; c != last; ++c) {
        const bool space = is_space(*c);
        if (!space && after_space) out.offsets.push_back(static_cast<std::uint32_t>(c - data));
        after_space = space;
    }
    // A token that reaches the window's end may go on in the next one.
    if (!after_space && !out.at_end_of_file) {
        out.tail = out.offsets.back();
        out.offsets.pop_back();
    }
}

// The tokens of a round in file order: the part of a candidate carried over
// from the round before, then every window's.
struct token_run {
    const char *bytes;
    const char *bytes_end;
    const std::uint32_t *offsets;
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
    const char *text() const { return (*runs)[run].bytes + (*runs)[run].offsets[index]; }
    const char *bytes_end() const { return (*runs)[run].bytes_end; }
    std::string_view token() const {
        const char *first = text();
        return std::string_view(first, static_cast<std::size_t>(token_end(first, bytes_end()) - first));
    }
    // The token as a real, exactly as the sequential reader reads it: a plain
    // decimal where it lies, anything else through scan_double.
    bool real(double &value) const {
        const char *first = text(), *last = bytes_end();
        const char *end = scan_decimal_prefix(first, last, value);
        if (end != nullptr && (end == last || is_space(*end))) return true;
        return scan_double(token(), value);
    }
    // The token as a label or an ntps.
    bool integer(int &value) const { return scan_integer(token(), value) == integer_scan::ok; }
    // A real whose value is not kept: its form checked as the sequential
    // reader checks it, converted only when it is not a plain decimal.
    bool well_formed() const {
        const char *first = text(), *last = bytes_end();
        const char *end = skip_decimal_prefix(first, last);
        if (end != nullptr && (end == last || is_space(*end))) return true;
        double ignored = 0.0;
        return real(ignored);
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
        : ncand_(ncand),
          p_(p),
          entries_(packed_size(p)),
          subjects_(static_cast<double>(N)),
          parts_(parts),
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
        std::vector<token_run> runs;
        runs.push_back(run_of(carry_));
        std::size_t total = carry_.offsets.size();
        for (std::size_t w = 0; w < windows.size(); ++w) {
            if (joint_of[w] >= 0) {
                const std::size_t j = static_cast<std::size_t>(joint_of[w]);
                runs.push_back({joint_bytes, joint_bytes + joints_.bytes.size(), joints_.offsets.data() + j, 1});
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
        std::size_t round_bytes = 0;
        for (const window_tokens &window : windows) round_bytes += window.bytes.size();
        if (!store(round_times, round_bytes)) return false;
        // What is left (the start of a candidate) is carried to the next round,
        // unless enough candidates were read.
        window_tokens carried;
        if (!finished()) {
            for (std::size_t k = used; k < total; ++k, at.next()) {
                const std::string_view token = at.token();
                carried.offsets.push_back(static_cast<std::uint32_t>(carried.bytes.size()));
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
                window.offsets.size()};
    }

    // The round's candidates into the blocks, split over the threads.
    bool store(std::size_t round_times, std::size_t round_bytes) {
        const std::size_t n = places_.size();
        if (n == 0) return true;
        const std::size_t entries = static_cast<std::size_t>(entries_);
        if (!out_.fisher.make_room(n * entries) || !out_.times.make_room(round_times) || !out_.ntps.make_room(n) ||
            !out_.time_offset.make_room(n))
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
        // Converting costs per byte of text, not per entry kept: the same
        // grain as the windows', so that every thread that read also stores.
        const int parts = useful_parts(parts_, static_cast<double>(round_bytes), 4.0 * current_thread_grain());
        const int pieces = parts > 1 ? parts * pieces_per_thread : 1;
        std::atomic<bool> faulty{false};
        run_pieces(parts, static_cast<std::size_t>(pieces), [&](std::size_t piece) {
            const int k = static_cast<int>(piece);
            const std::size_t begin = part_begin(n, pieces, k), end = part_begin(n, pieces, k + 1);
            try {
                for (std::size_t c = begin; c < end && !faulty.load(std::memory_order_relaxed); ++c)
                    if (!store_candidate(places_[c], times + first_time[c], fisher + c * entries))
                        faulty.store(true, std::memory_order_relaxed);
            } catch (...) {  // strtod's copy of an unusual token could not be had
                faulty.store(true, std::memory_order_relaxed);
            }
        });
        if (faulty.load()) return false;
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
    const int parts =
        useful_parts(resolve_thread_count(threads), static_cast<double>(size), 4.0 * current_thread_grain());
    // Each thread's share of a round (at most the limit) is read as several
    // windows.
    std::int64_t share = (size + parts - 1) / parts;
    const std::int64_t largest_share = window_limit > 0 ? window_limit : window_bytes;
    if (share > largest_share) share = largest_share;
    const int windows = parts > 1 ? parts * pieces_per_thread : 1;
    const std::int64_t window = parts > 1 ? (share + pieces_per_thread - 1) / pieces_per_thread : share;
    const std::int64_t round_bytes = window * windows;
    try {
        // Each round: the threads read and examine their windows, the calling
        // thread (as one of them) finds the candidates' places, then the
        // threads store the numbers. No more threads than asked ever work.
        std::vector<window_tokens> tokens(static_cast<std::size_t>(windows));
        assembler numbers(ncand, p, N, parts, out);
        if (!numbers.start(size)) return parallel_read::declined;
        for (std::int64_t round = 0; round < size && !numbers.finished(); round += round_bytes) {
            run_pieces(parts, tokens.size(), [&](std::size_t w) {
                const std::int64_t begin = round + window * static_cast<std::int64_t>(w);
                const std::int64_t end = begin + window < size ? begin + window : size;
                try {
                    find_tokens(fd, size, begin < size ? begin : size, end, tokens[w]);
                } catch (const std::bad_alloc &) {
                    tokens[w].declined = true;
                }
            });
            for (const window_tokens &part : tokens)
                if (part.declined) return parallel_read::declined;
            if (!numbers.feed(tokens)) return parallel_read::declined;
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
