#include "input/candidate_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "input/chunked_reader.h"
#include "input/number_scan.h"
#include "records/alloc_check.h"
#include "records/packed.h"

namespace fedorov {
namespace {

struct file_closer {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Owns the candidate array until it is handed to the caller; on failure it
// releases the records filled so far and the array.
class candidate_array {
public:
    explicit candidate_array(int count) : records_(zero_alloc<PROTOC>(element_count(count))) {
        FEDOROV_CHECK(records_!=NULL);
    }
    candidate_array(const candidate_array &) = delete;
    candidate_array &operator=(const candidate_array &) = delete;
    ~candidate_array() {
        if (records_ == nullptr) return;
        for (int i = 0; i < filled_; ++i) PROTOC_destroy(&records_[i]);
        std::free(records_);
    }
    PROTOC &next_record() { return records_[filled_]; }
    void record_filled() { ++filled_; }
    PROTOC *release() {
        PROTOC *records = records_;
        records_ = nullptr;
        return records;
    }

private:
    PROTOC *records_;
    int filled_ = 0;
};

// Writing the results file over the candidate file would wipe the
// candidates before they are read.
bool is_same_file(const char *candfile, std::FILE *candidates, const char *resfile) {
    if (std::strcmp(candfile, resfile) == 0) return true;
    struct stat candidate_status, results_status;
    const bool candidate_known = candidates != nullptr
                                     ? fstat(fileno(candidates), &candidate_status) == 0
                                     : stat(candfile, &candidate_status) == 0;
    return candidate_known && stat(resfile, &results_status) == 0 &&
           candidate_status.st_dev == results_status.st_dev &&
           candidate_status.st_ino == results_status.st_ino;
}

// A token as quoted in a message: long ones are cut.
std::string quoted(std::string_view token) {
    constexpr std::size_t shown = 40;
    std::string text = "\"";
    text.append(token.substr(0, shown));
    text += token.size() > shown ? "...\"" : "\"";
    return text;
}

// Reads the candidates' numbers in file order; each failure writes one message
// naming the file, the candidate, the line, what was due and what was found.
class candidate_parser {
public:
    candidate_parser(const char *name, std::FILE *stream, std::size_t chunk_size)
        : name_(name), reader_(stream, chunk_size) {
        struct stat status;
        if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
            size_known_ = true;
            size_ = static_cast<std::int64_t>(status.st_size);
        }
    }

    void start_candidate(int index) { candidate_ = index + 1; }

    bool read_integer(const std::string &expected, int &value) {
        std::string_view token;
        if (!next_token(expected, token)) return false;
        switch (scan_integer(token, value)) {
        case integer_scan::ok:
            return true;
        case integer_scan::out_of_range:
            fail(expected, quoted(token) + " (outside the range of a 32-bit integer)");
            return false;
        case integer_scan::not_an_integer:
            break;
        }
        fail(expected, quoted(token));
        return false;
    }

    bool read_real(const std::string &expected, double &value) {
        std::string_view token;
        if (!next_token(expected, token)) return false;
        if (scan_double(token, value)) return true;
        fail(expected, quoted(token));
        return false;
    }

    // Every number takes at least one character and a separator, so a count of
    // numbers that the rest of a regular file cannot hold is corrupt.
    bool can_hold(std::int64_t numbers) const {
        return !size_known_ || 2 * numbers <= size_ - reader_.offset();
    }
    std::int64_t bytes_left() const { return size_ - reader_.offset(); }

    void fail(const std::string &expected, const std::string &found) const {
        std::fprintf(stderr, "Error in candidate file [%s], candidate %d, line %lld: expected %s, found %s\n",
                     name_, candidate_, reader_.line(), expected.c_str(), found.c_str());
    }

private:
    bool next_token(const std::string &expected, std::string_view &token) {
        switch (reader_.next(token)) {
        case chunked_reader::outcome::token:
            return true;
        case chunked_reader::outcome::end_of_file:
            fail(expected, "end of file");
            return false;
        case chunked_reader::outcome::read_error:
            fail(expected, std::string("a read error (") + std::strerror(reader_.read_errno()) + ")");
            return false;
        case chunked_reader::outcome::token_too_long:
            fail(expected, "a token longer than " + std::to_string(chunked_reader::max_token_length) +
                               " characters");
            return false;
        }
        return false;
    }

    const char *name_;
    chunked_reader reader_;
    bool size_known_ = false;
    std::int64_t size_ = 0;
    int candidate_ = 0;
};

// One candidate: label, ntps, the times and the lower triangle of the matrix,
// scaled by N / ntps. The numbers are staged in work storage, so nothing is
// allocated for a candidate until all its numbers have been read.
bool read_candidate(candidate_parser &parser, int p, int N, std::vector<double> &times,
                    std::vector<double> &fisher, int &ntps) {
    int label = 0;
    if (!parser.read_integer("the label (an integer)", label)) return false;
    if (!parser.read_integer("the number of sampling times (an integer)", ntps)) return false;
    if (ntps < 1) {
        parser.fail("the number of sampling times (at least 1)", quoted(std::to_string(ntps)));
        return false;
    }
    const std::int64_t numbers = static_cast<std::int64_t>(ntps) + static_cast<std::int64_t>(p) * p;
    if (!parser.can_hold(numbers)) {
        parser.fail("the number of sampling times (at most what the " +
                        std::to_string(parser.bytes_left()) + " remaining bytes can hold)",
                    quoted(std::to_string(ntps)));
        return false;
    }

    times.clear();
    const std::string of_ntps = " of " + std::to_string(ntps) + ")";
    for (int t = 0; t < ntps; ++t) {
        double value = 0.0;
        if (!parser.read_real("a sampling time (" + std::to_string(t + 1) + of_ntps, value))
            return false;
        times.push_back(value);
    }

    fisher.clear();
    const double scale_numerator = static_cast<double>(N);
    const double scale_denominator = static_cast<double>(ntps);
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < p; ++j) {
            double value = 0.0;
            if (!parser.read_real("a matrix entry (row " + std::to_string(i + 1) + ", column " +
                                      std::to_string(j + 1) + ")",
                                  value))
                return false;
            // Rows are read in packed order; the upper triangle is discarded.
            if (j <= i) fisher.push_back(scale_numerator * value / scale_denominator);
        }
    }
    return true;
}

}  // namespace

PROTOC *read_candidate_file(const char *candfile, const char *resfile, int ncand, int p, int N,
                            std::size_t chunk_size) {
    file_handle candidates(std::fopen(candfile, "rt"));
    if (is_same_file(candfile, candidates.get(), resfile)) {
        std::fprintf(stderr, "Results file [%s] is the candidate file [%s]: it is not overwritten\n",
                     resfile, candfile);
        return NULL;
    }
    file_handle results(std::fopen(resfile, "w"));
    const int results_errno = errno;
    if (!candidates) {
        std::fprintf(stderr, "File [%s] does not exist...\n", candfile);
        return NULL;
    }
    if (!results) {
        std::fprintf(stderr, "Cannot create results file [%s]: %s\n", resfile,
                     std::strerror(results_errno));
        return NULL;
    }
    std::fprintf(results.get(), "RESULTS FROM FILE %s\n", resfile);
    if (std::fflush(results.get()) != 0) {
        std::fprintf(stderr, "Cannot write results file [%s]: %s\n", resfile, std::strerror(errno));
        return NULL;
    }
    // packed_size(p) must fit in a 32-bit count.
    if (ncand < 0 || p < 0 || p > 46340) {
        std::fprintf(stderr, "Error in candidate file [%s]: cannot read %d candidates of %d parameters\n",
                     candfile, ncand, p);
        return NULL;
    }

    // Our own buffer does the buffering.
    std::setvbuf(candidates.get(), nullptr, _IONBF, 0);
    candidate_array cands(ncand);
    candidate_parser parser(candfile, candidates.get(), chunk_size);
    std::vector<double> times;
    std::vector<double> fisher;
    for (int c = 0; c < ncand; ++c) {
        parser.start_candidate(c);
        int ntps = 0;
        if (!read_candidate(parser, p, N, times, fisher, ntps)) return NULL;
        PROTOC &record = cands.next_record();
        PROTOC_alloc(&record, ntps, p);
        std::memcpy(record.tps, times.data(), sizeof(double) * times.size());
        if (!fisher.empty()) std::memcpy(record.fisher, fisher.data(), sizeof(double) * fisher.size());
        cands.record_filled();
    }
    candidates.reset();
    results.reset();
    return cands.release();
}

}  // namespace fedorov

extern "C" {

FEDOROV_API PROTOC *readfich_R(const char *candfile, const char *resfile, int ncand, int p, int N) {
    try {
        return fedorov::read_candidate_file(candfile, resfile, ncand, p, N,
                                            fedorov::chunked_reader::default_chunk_size);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "Error in candidate file [%s]: out of memory\n", candfile);
    } catch (...) {
        std::fprintf(stderr, "Error in candidate file [%s]: unexpected failure\n", candfile);
    }
    return NULL;
}

}  // extern "C"
