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
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fedorov.h"
#include "input/candidate_grammar.h"
#include "input/chunked_reader.h"
#include "input/number_scan.h"
#include "parallel/threads.h"
#include "base/packed.h"

namespace fedorov {
namespace {

// Bytes of the file that one thread reads and examines in a round, as
// pieces_per_thread windows of 512 KiB. One thread alone reads one such
// window per round: it has no pipeline to feed, and the window is still in
// its core's cache when it stores it. Several threads need the whole share:
// with shorter rounds a thread slowed by another process starves the
// pipeline; with longer ones (4 MiB measured) the rounds in memory outgrow
// the shared cache and the peak memory grows, for no gain in time.
constexpr std::int64_t share_bytes = std::int64_t(2) << 20;

// The longest candidate the fast path carries from one round to the next; a
// longer one is left to the sequential reader.
constexpr std::size_t longest_carry = std::size_t(4) << 20;

// Pieces of work per thread in each phase of a round: a thread slowed by
// another process on its core then holds the round up by one piece, not by
// its whole share.
constexpr int pieces_per_thread = 4;

// An allocator whose resize leaves new integers unwritten, so that a buffer
// sized for the most tokens a window can hold costs nothing until written.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
    template <typename U>
    void construct(U *at) noexcept {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// One thread's share of a round: the bytes of its window, read once, and
// where each token lies that lies wholly in it after its first white space,
// in file order. What comes before that white space (the head) and the token
// cut at the window's end (from tail) are joined by the sequential pass to
// the neighbouring windows' pieces.
struct WindowTokens {
    std::vector<char> bytes;
    std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>> offsets;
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
void find_tokens(int fd, std::int64_t size, std::int64_t begin, std::int64_t end, WindowTokens &out) {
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
    // A token starts at every byte that is not white space after one that is;
    // tokens are separated, so there are at most half as many as bytes, plus one.
    out.offsets.resize(out.bytes.size() / 2 + 1);
    std::uint32_t *offsets = out.offsets.data(), *next = offsets;
    bool after_space = true;
#if defined(__SSE2__)
    while (last - c >= 64) {
        const std::uint64_t spaces = space_mask64(c);
        std::uint64_t starts = ~spaces & ((spaces << 1) | (after_space ? 1u : 0u));
        after_space = (spaces >> 63) != 0;
        const std::uint32_t at = static_cast<std::uint32_t>(c - data);
        while (starts != 0) {
            *next++ = at + static_cast<std::uint32_t>(__builtin_ctzll(starts));
            starts &= starts - 1;
        }
        c += 64;
    }
#endif
    for (; c != last; ++c) {
        const bool space = is_space(*c);
        if (!space && after_space) *next++ = static_cast<std::uint32_t>(c - data);
        after_space = space;
    }
    out.offsets.resize(static_cast<std::size_t>(next - offsets));
    // A token that reaches the window's end may go on in the next one.
    if (!after_space && !out.at_end_of_file) {
        out.tail = out.offsets.back();
        out.offsets.pop_back();
    }
}

// The tokens of a round in file order: the part of a candidate carried over
// from the round before, then every window's.
struct TokenRun {
    const char *bytes;
    const char *bytes_end;
    const std::uint32_t *offsets;
    std::size_t count;
};

// A position in the runs of a round, moved forward only.
struct TokenCursor {
    const std::vector<TokenRun> *runs;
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
    bool integer(int &value) const { return scan_integer(token(), value) == IntegerScan::ok; }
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
struct CandidatePlace {
    TokenCursor times;
    int ntps;
    // When all its tokens lie in one run (nearly always): the text from its
    // first time on, to the run's end. Each token then starts at the first
    // byte that is not white space after the one before.
    const char *text;
    const char *last;
    std::size_t first_time;  // of the round's times
};

// The grammar's numbers (input/candidate_grammar.h) at a cursor, which
// moves past each number read. A number that is not what the grammar asks
// declines the fast path: the sequential reader then names it.
struct TokenSource {
    TokenCursor at;
    bool label() {
        int ignored = 0;
        if (!at.integer(ignored)) return false;
        at.next();
        return true;
    }
    bool count(int &ntps) {
        if (!at.integer(ntps)) return false;
        at.next();
        return true;
    }
    bool count_below_one(int) { return false; }
    bool time(int, int, double &value) {
        if (!at.real(value)) return false;
        at.next();
        return true;
    }
    bool kept_entry(int, int, double &value) {
        if (!at.real(value) || !std::isfinite(value)) return false;
        at.next();
        return true;
    }
    bool discarded_entry(int, int) {
        if (!at.well_formed()) return false;
        at.next();
        return true;
    }
};

// The same on the text of a candidate that lies in one run: each token
// starts at the first byte that is not white space after the one before.
struct TextSource {
    const char *c;
    const char *last;
    // The token at c as a real, as TokenCursor::real reads it; c moves to
    // the next token.
    bool real(double &value) {
        const char *end = scan_decimal_prefix(c, last, value);
        if (end == nullptr || (end != last && !is_space(*end))) {
            end = token_end(c, last);
            if (!scan_double(std::string_view(c, static_cast<std::size_t>(end - c)), value)) return false;
        }
        for (c = end; c != last && is_space(*c);) ++c;
        return true;
    }
    bool time(int, int, double &value) { return real(value); }
    bool kept_entry(int, int, double &value) { return real(value) && std::isfinite(value); }
    bool discarded_entry(int, int) {
        const char *end = skip_decimal_prefix(c, last);
        if (end == nullptr || (end != last && !is_space(*end))) {
            double ignored = 0.0;
            return real(ignored);
        }
        for (c = end; c != last && is_space(*c);) ++c;
        return true;
    }
};

// One round of the file in memory: its windows, read and cut into tokens,
// then, once the skeleton has passed, where each of its candidates goes. A
// slot is used again for a later round once its candidates are stored.
struct RoundSlot {
    std::vector<WindowTokens> windows;
    WindowTokens carried;  // the tokens carried over from the round before: their own copy
    WindowTokens joints;   // the tokens cut between this round's windows
    std::vector<TokenRun> runs;
    std::vector<CandidatePlace> places;
    // The round's part of the blocks.
    double *fisher = nullptr, *times = nullptr;
    int *ntps = nullptr;
    std::size_t *time_offsets = nullptr;  // after each candidate's times
    std::size_t times_before = 0;         // in the blocks, before the round's
    int pieces = 0;                       // of the store

    // The scheduler's, under its lock.
    std::int64_t round = -1;  // -1: free
    std::size_t windows_given = 0, windows_done = 0;
    int pieces_given = 0, pieces_done = 0;
    bool placed = false;  // the skeleton has passed
};

// Gives the numbers their places. The only sequential part is the skeleton:
// reading each candidate's ntps, which says where the next one starts; the
// numbers themselves are checked and stored by several threads.
class Assembler {
public:
    Assembler(int ncand, int p, EntryScale scale, int parts, CandidateNumbers &out)
        : ncand_(ncand), p_(p), entries_(packed_size(p)), scale_(scale), parts_(parts), out_(out) {}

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
            // Times are not bounded so: a few per candidate, more by growing.
            if (count <= SIZE_MAX / 4) out_.times.reserve(count * 4);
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

    // The skeleton of one round, whose windows are read, in order after the
    // round before: finds its candidates and gives each its places in the
    // blocks. wait_for_stores() returns when no store of an earlier round is
    // running, so that the blocks may move. False: decline.
    template <class Wait>
    bool place(RoundSlot &slot, const Wait &wait_for_stores) {
        slot.pieces = 0;
        slot.places.clear();
        // The tokens carried over belong to this round now, until it is stored.
        std::swap(slot.carried, carry_);
        carry_.bytes.clear();
        carry_.offsets.clear();
        if (finished()) return true;
        const std::vector<WindowTokens> &windows = slot.windows;
        // The tokens cut between windows, joined.
        std::vector<int> joint_of(windows.size(), -1);
        WindowTokens &joints = slot.joints;
        joints.bytes.clear();
        joints.offsets.clear();
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const WindowTokens &window = windows[w];
            if (window.bytes.empty()) continue;
            pending_.append(window.bytes.data(), window.head);
            // Longer than the sequential reader takes: it names the fault.
            if (pending_.size() > ChunkedReader::max_token_length) return false;
            if (!window.spaced && !window.at_end_of_file) continue;
            if (!pending_.empty()) {
                joint_of[w] = static_cast<int>(joints.offsets.size());
                joints.offsets.push_back(static_cast<std::uint32_t>(joints.bytes.size()));
                joints.bytes.insert(joints.bytes.end(), pending_.begin(), pending_.end());
                joints.bytes.push_back(' ');
            }
            pending_.assign(window.bytes.data() + window.tail, window.bytes.size() - window.tail);
        }
        const char *joint_bytes = joints.bytes.data();
        std::vector<TokenRun> &runs = slot.runs;
        runs.clear();
        runs.push_back(run_of(slot.carried));
        std::size_t total = slot.carried.offsets.size();
        for (std::size_t w = 0; w < windows.size(); ++w) {
            if (joint_of[w] >= 0) {
                const std::size_t j = static_cast<std::size_t>(joint_of[w]);
                runs.push_back({joint_bytes, joint_bytes + joints.bytes.size(), joints.offsets.data() + j, 1});
                ++total;
            }
            runs.push_back(run_of(windows[w]));
            total += windows[w].offsets.size();
        }
        TokenCursor at{&runs};
        at.skip_empty();
        std::size_t used = 0;
        std::vector<CandidatePlace> &places = slot.places;
        std::size_t round_times = 0;
        const std::size_t matrix_numbers = static_cast<std::size_t>(p_) * static_cast<std::size_t>(p_);
        for (;;) {
            if (ncand_ > 0 && out_.count + places.size() == static_cast<std::size_t>(ncand_)) break;
            if (total - used < 2) break;
            const TokenCursor label = at;
            TokenSource head{at};
            int ntps = 0;
            if (!read_candidate_head(head, ntps)) return false;
            const std::size_t numbers = 2 + static_cast<std::size_t>(ntps) + matrix_numbers;
            prefetch_ahead(runs[label.run], label.index, numbers);
            if (total - used < numbers) {
                // The candidate goes on in the next round.
                at = TokenCursor{&runs};
                at.skip_empty();
                at.advance(used);
                break;
            }
            if (out_.count + places.size() >= static_cast<std::size_t>(INT_MAX)) return false;  // counts are int
            at = head.at;
            const TokenRun &run = runs[at.run];
            const bool in_one_run = at.index + (numbers - 2) <= run.count;
            places.push_back({at, ntps, in_one_run ? at.text() : nullptr, run.bytes_end, round_times});
            round_times += static_cast<std::size_t>(ntps);
            used += numbers;
            at.advance(numbers - 2);
        }
        if (!assign(slot, round_times, wait_for_stores)) return false;
        // What is left (the start of a candidate) is carried to the next round,
        // unless enough candidates were read.
        if (!finished()) {
            for (std::size_t k = used; k < total; ++k, at.next()) {
                const std::string_view token = at.token();
                carry_.offsets.push_back(static_cast<std::uint32_t>(carry_.bytes.size()));
                carry_.bytes.insert(carry_.bytes.end(), token.begin(), token.end());
                carry_.bytes.push_back(' ');
                if (carry_.bytes.size() > longest_carry) return false;
            }
        }
        return true;
    }

    // One piece of a placed round's store. False: decline.
    bool store(const RoundSlot &slot, int piece) const {
        const std::size_t n = slot.places.size();
        const std::size_t entries = static_cast<std::size_t>(entries_);
        const std::size_t begin = part_begin(n, slot.pieces, piece), end = part_begin(n, slot.pieces, piece + 1);
        for (std::size_t c = begin; c < end; ++c) {
            const CandidatePlace &place = slot.places[c];
            slot.ntps[c] = place.ntps;
            slot.time_offsets[c] = slot.times_before + place.first_time + static_cast<std::size_t>(place.ntps);
            if (!store_candidate(place, slot.times + place.first_time, slot.fisher + c * entries)) return false;
        }
        return true;
    }

private:
    // The skeleton's cost is its wait for memory written by other threads: the
    // next candidate's first token, where the window's offsets say, and the
    // offsets for the ones after, guessed with the same length.
    static void prefetch_ahead(const TokenRun &run, std::size_t label, std::size_t numbers) {
#if defined(__GNUC__)
        const std::size_t next = label + numbers;
        if (next < run.count) __builtin_prefetch(run.bytes + run.offsets[next]);
        if (next + numbers < run.count) __builtin_prefetch(run.bytes + run.offsets[next + numbers]);
        if (next + 3 * numbers < run.count) __builtin_prefetch(run.offsets + next + 3 * numbers);
#else
        (void)run, (void)label, (void)numbers;
#endif
    }

    static TokenRun run_of(const WindowTokens &window) {
        return {window.bytes.data(), window.bytes.data() + window.bytes.size(), window.offsets.data(),
                window.offsets.size()};
    }

    // The round's candidates get their places in the blocks, in file order.
    template <class Wait>
    bool assign(RoundSlot &slot, std::size_t round_times, const Wait &wait_for_stores) {
        const std::size_t n = slot.places.size();
        if (n == 0) return true;
        const std::size_t entries = static_cast<std::size_t>(entries_);
        const bool room = out_.fisher.has_room(n * entries) && out_.times.has_room(round_times) &&
                          out_.ntps.has_room(n) && out_.time_offset.has_room(n);
        // Growing may move a block: no earlier round may be writing to it.
        if (!room && !wait_for_stores()) return false;
        if (!out_.fisher.make_room(n * entries) || !out_.times.make_room(round_times) || !out_.ntps.make_room(n) ||
            !out_.time_offset.make_room(n))
            return false;
        slot.fisher = out_.fisher.end();
        slot.times = out_.times.end();
        slot.ntps = out_.ntps.end();
        slot.time_offsets = out_.time_offset.end();
        slot.times_before = out_.times.size();
        out_.fisher.grow_by(n * entries);
        out_.times.grow_by(round_times);
        out_.ntps.grow_by(n);
        out_.time_offset.grow_by(n);
        out_.count += n;
        slot.pieces = parts_ > 1 ? parts_ * pieces_per_thread : 1;
        return true;
    }

    // The grammar's body on the candidate's tokens: each kept entry v becomes
    // N * v / ntps in that order (or stays v, unscaled).
    bool store_candidate(const CandidatePlace &place, double *times, double *fisher) const {
        const double samples = static_cast<double>(place.ntps);
        const auto on_time = [times](int t, double time) { times[t] = time; };
        const auto on_kept = [&](double v) { *fisher++ = scale_.entry(v, samples); };
        if (place.text != nullptr) {
            TextSource text{place.text, place.last};
            return read_candidate_body(text, p_, place.ntps, on_time, on_kept);
        }
        TokenSource tokens{place.times};
        return read_candidate_body(tokens, p_, place.ntps, on_time, on_kept);
    }

    const int ncand_, p_, entries_;
    const EntryScale scale_;
    const int parts_;
    CandidateNumbers &out_;
    WindowTokens carry_;   // the start of a candidate that goes on in the next round
    std::string pending_;  // the token cut at the round's end, so far
};

// Runs the rounds through `threads` threads (the calling one among them), all
// started once for the whole file. Each takes the next task when it is free:
// first the skeleton of the next round when that round is read (one thread
// at a time, in round order), then the reading of windows (a few rounds
// ahead, as slots come free), then pieces of the stores. So the sequential
// skeleton of a round runs while the others read the next rounds and store
// the earlier ones. Which thread does a task changes nothing: every task
// writes only its own places.
class RoundPipeline {
public:
    RoundPipeline(int fd, std::int64_t size, std::int64_t window, int windows, Assembler &numbers)
        : fd_(fd),
          size_(size),
          window_(window),
          round_bytes_(window * windows),
          rounds_end_((size + round_bytes_ - 1) / round_bytes_),
          numbers_(numbers) {
        for (RoundSlot &slot : slots_) slot.windows.resize(static_cast<std::size_t>(windows));
    }

    // False: decline.
    bool run(int threads) {
        std::vector<std::thread> workers;
        try {
            workers.reserve(static_cast<std::size_t>(threads - 1));
            for (int t = 1; t < threads; ++t) workers.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer threads do the same tasks.
        }
        work();
        for (std::thread &worker : workers) worker.join();
        return !faulty_;
    }

private:
    // Three rounds in memory: one placed and being stored, one being read,
    // one ready for the skeleton or read ahead.
    static constexpr int slot_count = 3;

    enum class TaskKind { none, read, place, store };
    struct Task {
        TaskKind what = TaskKind::none;
        RoundSlot *slot = nullptr;
        std::size_t index = 0;
    };

    RoundSlot &slot_of(std::int64_t round) { return slots_[static_cast<std::size_t>(round % slot_count)]; }

    bool all_done() const { return faulty_ || (next_place_ >= rounds_end_ && stored_ >= next_place_); }

    // Under the lock.
    Task next_task() {
        if (!placing_ && next_place_ < rounds_end_) {
            RoundSlot &slot = slot_of(next_place_);
            if (slot.round == next_place_ && slot.windows_done == slot.windows.size()) {
                placing_ = true;
                return {TaskKind::place, &slot, 0};
            }
        }
        if (next_read_ > 0 && next_read_ - 1 < rounds_end_) {
            RoundSlot &slot = slot_of(next_read_ - 1);
            if (slot.round == next_read_ - 1 && slot.windows_given < slot.windows.size())
                return {TaskKind::read, &slot, slot.windows_given++};
        }
        if (next_read_ < rounds_end_ && slot_of(next_read_).round < 0) {
            RoundSlot &slot = slot_of(next_read_);
            slot.round = next_read_++;
            slot.windows_given = slot.windows_done = 0;
            slot.pieces_given = slot.pieces_done = 0;
            slot.placed = false;
            return {TaskKind::read, &slot, slot.windows_given++};
        }
        return store_before(next_place_);
    }

    // Under the lock: frees the slots of the rounds wholly stored, in order.
    void release_stored() {
        while (stored_ < next_place_) {
            RoundSlot &slot = slot_of(stored_);
            if (!slot.placed || slot.pieces_done < slot.pieces) break;
            slot.round = -1;
            ++stored_;
        }
    }

    bool perform(const Task &job) {
        RoundSlot &slot = *job.slot;
        try {
            switch (job.what) {
            case TaskKind::read: {
                WindowTokens &window = slot.windows[job.index];
                const std::int64_t begin =
                    slot.round * round_bytes_ + window_ * static_cast<std::int64_t>(job.index);
                const std::int64_t end = begin + window_ < size_ ? begin + window_ : size_;
                find_tokens(fd_, size_, begin < size_ ? begin : size_, end, window);
                return !window.declined;
            }
            case TaskKind::place:
                return numbers_.place(slot, [&] { return finish_stores_before(slot.round); });
            case TaskKind::store:
                return numbers_.store(slot, static_cast<int>(job.index));
            case TaskKind::none:
                break;
            }
        } catch (...) {  // an allocation, or strtod's copy of an unusual token, failed
        }
        return false;
    }

    // Under the lock: a task is done.
    void finish(const Task &job, bool ok) {
        if (!ok) faulty_ = true;
        RoundSlot &slot = *job.slot;
        switch (job.what) {
        case TaskKind::read:
            ++slot.windows_done;
            if (slot.windows_done == slot.windows.size()) changed_.notify_all();
            break;
        case TaskKind::place:
            placing_ = false;
            slot.placed = true;
            ++next_place_;
            if (numbers_.finished()) rounds_end_ = next_place_;
            release_stored();
            changed_.notify_all();
            break;
        case TaskKind::store:
            --storing_;
            ++slot.pieces_done;
            if (slot.pieces_done == slot.pieces) {
                release_stored();
                changed_.notify_all();
            }
            break;
        case TaskKind::none:
            break;
        }
        if (faulty_) changed_.notify_all();
    }

    // Under the lock: the next piece of a store of a round before `round`.
    Task store_before(std::int64_t round) {
        for (std::int64_t earlier = stored_; earlier < round && earlier < next_place_; ++earlier) {
            RoundSlot &slot = slot_of(earlier);
            if (slot.pieces_given < slot.pieces) {
                ++storing_;
                return {TaskKind::store, &slot, static_cast<std::size_t>(slot.pieces_given++)};
            }
        }
        return {};
    }

    // Performs a task taken under the lock with the lock released, then
    // records its outcome under the lock again.
    void perform_unlocked(std::unique_lock<std::mutex> &lock, const Task &job) {
        lock.unlock();
        const bool ok = perform(job);
        lock.lock();
        finish(job, ok);
    }

    // For the skeleton of `round`, before the blocks grow: returns when every
    // earlier round is stored, doing pieces of their stores meanwhile (alone,
    // nobody else would); false after a fault, once no store is running.
    bool finish_stores_before(std::int64_t round) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (faulty_) {
                changed_.wait(lock, [&] { return storing_ == 0; });
                return false;
            }
            if (stored_ >= round) return true;
            const Task job = store_before(round);
            if (job.what == TaskKind::none) {
                changed_.wait(lock);
                continue;
            }
            perform_unlocked(lock, job);
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!all_done()) {
            const Task job = next_task();
            if (job.what == TaskKind::none) {
                changed_.wait(lock);
                continue;
            }
            perform_unlocked(lock, job);
        }
    }

    const int fd_;
    const std::int64_t size_, window_, round_bytes_;
    std::int64_t rounds_end_;  // no round from here on is needed
    Assembler &numbers_;
    RoundSlot slots_[slot_count];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_read_ = 0;   // the next round to start reading
    std::int64_t next_place_ = 0;  // the next round for the skeleton
    std::int64_t stored_ = 0;      // every round before is stored
    int storing_ = 0;              // pieces of stores running
    bool placing_ = false;
    bool faulty_ = false;
};

}  // namespace

ParallelRead read_candidates_parallel(int fd, std::int64_t size, int ncand, int p, EntryScale scale, int threads,
                                      CandidateNumbers &out, std::int64_t window_limit) {
    if (ncand < 0 || p < 0 || p > FEDOROV_MAX_PARAMETERS || size <= 0) return ParallelRead::declined;
    // A thread's window is worth at least four grains of bytes.
    const int parts =
        useful_parts(resolve_thread_count(threads), static_cast<double>(size), 4.0 * current_thread_grain());
    // Each thread's share of a round (at most the limit) is read as several
    // windows.
    std::int64_t share = (size + parts - 1) / parts;
    const std::int64_t largest_share = window_limit > 0 ? window_limit
                                       : parts > 1      ? share_bytes
                                                        : share_bytes / pieces_per_thread;
    if (share > largest_share) share = largest_share;
    const int windows = parts > 1 ? parts * pieces_per_thread : 1;
    const std::int64_t window = parts > 1 ? (share + pieces_per_thread - 1) / pieces_per_thread : share;
    try {
        Assembler numbers(ncand, p, scale, parts, out);
        if (!numbers.start(size)) return ParallelRead::declined;
        RoundPipeline rounds(fd, size, window, windows, numbers);
        if (!rounds.run(parts) || !numbers.complete()) return ParallelRead::declined;
    } catch (const std::bad_alloc &) {
        return ParallelRead::declined;
    }
    // Give back the address space reserved beyond what was read.
    out.fisher.reserve_exactly(out.fisher.size());
    out.times.reserve_exactly(out.times.size());
    out.ntps.reserve_exactly(out.ntps.size());
    out.time_offset.reserve_exactly(out.time_offset.size());
    return ParallelRead::done;
}

}  // namespace fedorov
