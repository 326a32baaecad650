#include "input/candidate_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocation.h"
#include "base/boundary.h"
#include "base/file.h"
#include "base/escaped_text.h"
#include "base/packed.h"
#include "input/candidate_grammar.h"
#include "input/chunked_reader.h"
#include "input/file_identity.h"
#include "input/number_scan.h"
#include "records/records.h"

namespace fedorov {
namespace {

// Owns the candidate array until it is handed to the caller; on failure it
// releases the records filled so far and the array. The array grows with the
// candidates actually read, never past the count asked for, so that a count
// that the file cannot back costs memory only for what the file holds.
class CandidateArray {
public:
    CandidateArray(int ncand, int initial_capacity) : ncand_(ncand) { grow_to(initial_capacity); }
    CandidateArray(const CandidateArray &) = delete;
    CandidateArray &operator=(const CandidateArray &) = delete;
    ~CandidateArray() {
        if (records_ == nullptr) return;
        for (int i = 0; i < filled_; ++i) PROTOC_destroy(&records_[i]);
        std::free(records_);
    }
    PROTOC &next_record() {
        if (filled_ == capacity_)
            grow_to(capacity_ > ncand_ / 2 ? ncand_ : std::max(2 * capacity_, std::min(ncand_, 16)));
        return records_[filled_];
    }
    void record_filled() { ++filled_; }
    PROTOC *release() {
        PROTOC *records = records_;
        records_ = nullptr;
        return records;
    }

private:
    // Zero-filled like calloc, which the caller's free() releases.
    void grow_to(int capacity) {
        const std::size_t count = element_count(capacity);
        PROTOC *grown = records_ == nullptr
                            ? zero_alloc<PROTOC>(count)
                            : static_cast<PROTOC *>(std::realloc(records_, count * sizeof(PROTOC)));
        if (grown == nullptr)
            raise(FEDOROV_OUT_OF_MEMORY, nullptr, "the array of %d candidates could not be allocated.", capacity);
        if (count > static_cast<std::size_t>(capacity_))
            std::memset(grown + capacity_, 0, (count - static_cast<std::size_t>(capacity_)) * sizeof(PROTOC));
        records_ = grown;
        capacity_ = capacity;
    }

    PROTOC *records_ = nullptr;
    int ncand_;
    int capacity_ = 0;
    int filled_ = 0;
};

// Writing the results file over the candidate file would wipe the
// candidates before they are read.
bool is_same_file(const char *candfile, std::FILE *candidates, const char *resfile) {
    if (std::strcmp(candfile, resfile) == 0) return true;
    const FileIdentity candidate = candidates != nullptr ? identify_stream(candidates) : identify_path(candfile);
    return candidate.same_as(identify_path(resfile));
}

std::string printed_from(const char *format, std::va_list &args) {
    char text[256];
    // args is started by the caller: the analyser loses it (a false finding).
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// printf into a string, for the parts of a message.
std::string printed(const char *format, ...) FEDOROV_PRINTF(1, 2);
std::string printed(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = printed_from(format, args);
    va_end(args);
    return text;
}

// A token as quoted in a message: long ones are cut, and its control
// characters (a NUL included, which would end the message) are escaped.
std::string quoted(std::string_view token) {
    constexpr std::size_t shown = 40;
    char text[4 * shown + 1];  // every byte may be escaped, as \xNN
    escape_controls(token.data(), std::min(token.size(), shown), text, sizeof text);
    return std::string("\"") + text + (token.size() > shown ? "...\"" : "\"");
}

// What the file should hold next. Its text is only made for a message, so
// that reading a number costs no string.
struct Expectation {
    enum Kind {
        label,
        ntps,
        ntps_at_least_one,
        ntps_that_fits,
        matrix_that_fits,
        time,
        matrix_entry,
        finite_matrix_entry
    } kind;
    long long first = 0;   // time: its rank; matrix_entry: the row; ntps_that_fits: bytes left;
                           // matrix_that_fits: p
    long long second = 0;  // time: ntps; matrix_entry: the column; matrix_that_fits: ntps

    std::string text() const {
        switch (kind) {
        case label:
            return "the label (an integer)";
        case ntps:
            return "the number of sampling times (an integer)";
        case ntps_at_least_one:
            return "the number of sampling times (at least 1)";
        case ntps_that_fits:
            return "the number of sampling times (at most what the " + std::to_string(first) +
                   " remaining bytes can hold)";
        case matrix_that_fits:
            return printed("the %lld x %lld matrix after %lld sampling time%s", first, first, second,
                           second == 1 ? "" : "s");
        case time:
            return "a sampling time (" + std::to_string(first) + " of " + std::to_string(second) + ")";
        case matrix_entry:
            return "a matrix entry (row " + std::to_string(first) + ", column " + std::to_string(second) + ")";
        case finite_matrix_entry:
            return "a finite matrix entry (row " + std::to_string(first) + ", column " + std::to_string(second) +
                   ")";
        }
        return "a number";
    }
};

// Reads the candidates' numbers in file order; each failure writes one message
// naming the file, the candidate, the line, what was due and what was found.
class CandidateParser {
public:
    CandidateParser(const char *name, std::FILE *stream, int p, std::size_t chunk_size)
        : name_(name), reader_(stream, chunk_size), p_(p) {
        struct stat status;
        if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
            size_known_ = true;
            size_ = static_cast<std::int64_t>(status.st_size);
        }
    }

    void start_candidate(int index) { candidate_ = index + 1; }

    bool read_integer(const Expectation &expected, int &value) {
        std::string_view token;
        if (!next_token(expected, token)) return false;
        switch (scan_integer(token, value)) {
        case IntegerScan::ok:
            return true;
        case IntegerScan::out_of_range:
            fail(expected, quoted(token) + " (outside the range of a 32-bit integer)");
            return false;
        case IntegerScan::not_an_integer:
            break;
        }
        double number = 0.0;
        fail(expected, quoted(token) + (scan_double(token, number) ? out_of_step() : ""));
        return false;
    }

    // Past the first candidate a label or a count falls where p says it
    // does: a number there that cannot be one most often means a wrong p.
    std::string out_of_step() const {
        if (candidate_ < 2) return "";
        return printed("; a number out of step with the candidates: is p (%d) the order of the file's matrices?",
                       p_);
    }

    bool read_real(const Expectation &expected, double &value) {
        std::string_view token;
        return read_real(expected, value, token);
    }

    // A matrix entry, which must be finite: an infinity or a NaN would make
    // every determinant and variance function meaningless.
    bool read_finite_real(const Expectation &expected, double &value) {
        std::string_view token;
        if (!read_real(expected, value, token)) return false;
        if (std::isfinite(value)) return true;
        fail({Expectation::finite_matrix_entry, expected.first, expected.second}, quoted(token));
        return false;
    }

    // True when only white space is left (a read error is left for the next
    // read to report).
    bool at_end() {
        const char *first = nullptr;
        const char *last = nullptr;
        return reader_.start_token(first, last) == ChunkedReader::Outcome::end_of_file;
    }

    // The grammar's numbers (input/candidate_grammar.h).
    bool label() {
        int ignored = 0;
        return read_integer({Expectation::label}, ignored);
    }
    bool count(int &ntps) { return read_integer({Expectation::ntps}, ntps); }
    bool count_below_one(int ntps) {
        fail({Expectation::ntps_at_least_one}, quoted(std::to_string(ntps)) + out_of_step());
        return false;
    }
    bool time(int t, int ntps, double &value) { return read_real({Expectation::time, t + 1, ntps}, value); }
    bool kept_entry(int i, int j, double &value) {
        return read_finite_real({Expectation::matrix_entry, i + 1, j + 1}, value);
    }
    bool discarded_entry(int i, int j) { return skip_real({Expectation::matrix_entry, i + 1, j + 1}); }

    // A number that must be there but whose value is not used: checked for
    // its form, converted only when it is not a plain decimal.
    bool skip_real(const Expectation &expected) {
        const char *first = nullptr;
        const char *last = nullptr;
        if (reader_.start_token(first, last) == ChunkedReader::Outcome::token) {
            const char *end = skip_decimal_prefix(first, last);
            if (end != nullptr && (end == last || is_space(*end))) {
                reader_.consume(end);
                return true;
            }
        }
        double ignored = 0.0;
        return read_real(expected, ignored);
    }

    // Every number takes at least one character and a separator, so a count of
    // numbers that the rest of a regular file cannot hold is corrupt.
    bool size_known() const { return size_known_; }
    bool can_hold(std::int64_t numbers) const { return !size_known_ || 2 * numbers <= size_ - reader_.offset(); }
    std::int64_t bytes_left() const { return size_ - reader_.offset(); }

    // How many whole candidates of p parameters the rest of a regular file
    // can hold (label, ntps, at least one time and p x p entries each), or
    // the count itself when the size is not known.
    int candidates_held(int count, int p) const {
        if (!size_known_) return count;
        const std::int64_t numbers = 3 + static_cast<std::int64_t>(p) * p;
        // n candidates take at least 2 n numbers - 1 bytes: a character each
        // and a separator between two.
        const std::int64_t held = (bytes_left() + 1) / 2 / numbers;
        return held < count ? static_cast<int>(held) : count;
    }

    void fail(const Expectation &expected, const std::string &found) const {
        fedorov::fail(FEDOROV_FILE_ERROR, nullptr,
                      "Error in candidate file [%s], candidate %d, line %lld: expected %s, found %s", name_,
                      candidate_, reader_.line(), expected.text().c_str(), found.c_str());
    }

private:
    // token views the number's text until the next read.
    bool read_real(const Expectation &expected, double &value, std::string_view &token) {
        // Most numbers are plain decimals: read them where they lie, without
        // first looking for the end of the token.
        const char *first = nullptr;
        const char *last = nullptr;
        if (reader_.start_token(first, last) == ChunkedReader::Outcome::token) {
            const char *end = scan_decimal_prefix(first, last, value);
            if (end != nullptr && (end == last || is_space(*end))) {
                token = std::string_view(first, static_cast<std::size_t>(end - first));
                reader_.consume(end);
                return true;
            }
        }
        if (!next_token(expected, token)) return false;
        if (scan_double(token, value)) return true;
        fail(expected, quoted(token));
        return false;
    }

    bool next_token(const Expectation &expected, std::string_view &token) {
        switch (reader_.next(token)) {
        case ChunkedReader::Outcome::token:
            return true;
        case ChunkedReader::Outcome::end_of_file:
            // At a candidate's start the file holds fewer candidates than
            // asked for; inside one it is cut short, or p is too large.
            if (expected.kind == Expectation::label)
                fail(expected, "end of file");
            else
                fail(expected, printed("end of file; the file ends inside candidate %d: is it cut short, or is p "
                                       "(%d) larger than the order of its matrices?",
                                       candidate_, p_));
            return false;
        case ChunkedReader::Outcome::read_error:
            fail(expected, std::string("a read error (") + std::strerror(reader_.read_errno()) + ")");
            return false;
        case ChunkedReader::Outcome::token_too_long:
            fail(expected,
                 "a token longer than " + std::to_string(ChunkedReader::max_token_length) + " characters");
            return false;
        }
        return false;
    }

    const char *name_;
    ChunkedReader reader_;
    int p_;
    bool size_known_ = false;
    std::int64_t size_ = 0;
    int candidate_ = 0;
};

// One candidate's numbers: label, ntps, the times and the lower triangle of
// the matrix, unscaled. They are staged in work storage, so nothing is
// allocated for a candidate until all its numbers have been read.
bool read_candidate(CandidateParser &parser, int p, std::vector<double> &times,
                    std::vector<double> &lower_triangle, int &ntps) {
    if (!read_candidate_head(parser, ntps)) return false;
    const std::int64_t numbers = static_cast<std::int64_t>(ntps) + static_cast<std::int64_t>(p) * p;
    if (!parser.can_hold(numbers)) {
        // The times alone fit: it is the p x p matrix that the file cannot hold.
        if (parser.can_hold(ntps))
            parser.fail({Expectation::matrix_that_fits, p, ntps},
                        printed("%lld bytes left, too few for it; is the file cut short, or is p (%d) larger than "
                                "the order of its matrices?",
                                static_cast<long long>(parser.bytes_left()), p));
        else
            parser.fail({Expectation::ntps_that_fits, parser.bytes_left()}, quoted(std::to_string(ntps)));
        return false;
    }
    // The times and the matrix grow as they are read: a count that no file
    // size bounds (a pipe) costs memory only for numbers that are really there.
    times.clear();
    lower_triangle.clear();
    return read_candidate_body(
        parser, p, ntps, [&](int, double time) { times.push_back(time); },
        [&](double entry) { lower_triangle.push_back(entry); });
}

// Gives the record its arrays as PROTOC_alloc does and fills them; every
// matrix entry v becomes N * v / ntps, in that order.
void store_candidate(PROTOC &record, int p, int N, int ntps, const std::vector<double> &times,
                     const std::vector<double> &lower_triangle) {
    allocate_protocol(&record, ntps, p);
    std::memcpy(record.tps, times.data(), sizeof(double) * times.size());
    const EntryScale scale = EntryScale::for_samples(N);
    const double samples = static_cast<double>(ntps);
    double *fisher = record.fisher;
    const std::size_t entries = lower_triangle.size();
    for (std::size_t k = 0; k < entries; ++k) fisher[k] = scale.entry(lower_triangle[k], samples);
}

// A missing file keeps its one line; a file that exists but cannot be opened
// (permission, a loop of links, ...) is not said to be missing.
void report_unopenable(const char *candfile, int open_errno) {
    if (open_errno == ENOENT)
        fail(FEDOROV_FILE_ERROR, nullptr, "File [%s] does not exist...", candfile);
    else
        fail(FEDOROV_FILE_ERROR, nullptr, "File [%s] cannot be opened: %s", candfile, std::strerror(open_errno));
}

}  // namespace

PROTOC *read_candidate_file(const char *candfile, const char *resfile, int ncand, int p, int N,
                            std::size_t chunk_size) {
    errno = 0;
    File candidates(std::fopen(candfile, "rt"));
    const int candidate_errno = errno;
    if (is_same_file(candfile, candidates.get(), resfile)) {
        fail(FEDOROV_FILE_ERROR, nullptr, "Results file [%s] is the candidate file [%s]: it is not overwritten",
             resfile, candfile);
        return NULL;
    }
    File results(std::fopen(resfile, "w"));
    const int results_errno = errno;
    if (!candidates) {
        report_unopenable(candfile, candidate_errno);
        return NULL;
    }
    if (!results) {
        fail(FEDOROV_FILE_ERROR, nullptr, "Cannot create results file [%s]: %s", resfile,
             std::strerror(results_errno));
        return NULL;
    }
    const int header_error = write_whole_formatted(results.get(), "RESULTS FROM FILE %s\n", resfile);
    if (header_error != 0) {
        fail(FEDOROV_FILE_ERROR, nullptr, "Cannot write results file [%s]: %s", resfile,
             std::strerror(header_error));
        return NULL;
    }
    // packed_size(p) must fit in a 32-bit count.
    if (ncand < 0 || p < 0 || p > FEDOROV_MAX_PARAMETERS) {
        fail(FEDOROV_FILE_ERROR, nullptr,
             "Error in candidate file [%s]: cannot read %d candidates of %d parameters", candfile, ncand, p);
        return NULL;
    }

    // Our own buffer does the buffering.
    std::setvbuf(candidates.get(), nullptr, _IONBF, 0);
    CandidateParser parser(candfile, candidates.get(), p, chunk_size);
    // A regular file's size bounds the array at once; a pipe's array starts
    // small. A count beyond what the file holds fails at its end, naming the
    // candidate that is missing.
    constexpr int first_capacity = 1024;
    const int held = parser.candidates_held(ncand, p);
    CandidateArray cands(ncand, parser.size_known() ? held : std::min(ncand, first_capacity));
    std::vector<double> times;
    std::vector<double> lower_triangle;
    for (int c = 0; c < ncand; ++c) {
        parser.start_candidate(c);
        int ntps = 0;
        if (!read_candidate(parser, p, times, lower_triangle, ntps)) return NULL;
        store_candidate(cands.next_record(), p, N, ntps, times, lower_triangle);
        cands.record_filled();
    }
    candidates.reset();
    results.reset();
    return cands.release();
}

int read_candidates(const char *candfile, int ncand, int p, CandidateConsumer &consumer, std::size_t chunk_size) {
    errno = 0;
    File candidates(std::fopen(candfile, "rt"));
    if (!candidates) {
        report_unopenable(candfile, errno);
        return -1;
    }
    if (ncand < 0 || p < 0 || p > FEDOROV_MAX_PARAMETERS) {
        fail(FEDOROV_FILE_ERROR, nullptr,
             "Error in candidate file [%s]: cannot read %d candidates of %d parameters", candfile, ncand, p);
        return -1;
    }
    std::setvbuf(candidates.get(), nullptr, _IONBF, 0);
    CandidateParser parser(candfile, candidates.get(), p, chunk_size);
    std::vector<double> times;
    std::vector<double> lower_triangle;
    int read = 0;
    // With ncand = 0 the first candidate is due like any other, so an empty
    // file gets the reader's usual message; after it, the end of the file at
    // a candidate's start ends the reading.
    while (ncand == 0 ? read == 0 || !parser.at_end() : read < ncand) {
        if (read == INT_MAX) {
            fail(FEDOROV_FILE_ERROR, nullptr, "Error in candidate file [%s]: more than %d candidates", candfile,
                 INT_MAX);
            return -1;
        }
        parser.start_candidate(read);
        int ntps = 0;
        if (!read_candidate(parser, p, times, lower_triangle, ntps)) return -1;
        consumer.add(ntps, times.data(), lower_triangle.data());
        ++read;
    }
    return read;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API PROTOC *readfich_R(const char *candfile, const char *resfile, int ncand, int p, int N) {
    // Every failure, memory included, is the reader's one failure result.
    PROTOC *cands = NULL;
    fedorov::entry_boundary("memory for the candidates", [&] {
        cands = fedorov::read_candidate_file(candfile, resfile, ncand, p, N,
                                             fedorov::ChunkedReader::default_chunk_size);
        return FEDOROV_OK;
    });
    return cands;
}

}  // extern "C"
