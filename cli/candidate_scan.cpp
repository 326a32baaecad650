#include "candidate_scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "exit_codes.h"
#include "input/chunked_reader.h"
#include "input/number_scan.h"

namespace fedorov_cli {
namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// The library's reader and this check share the tokenizer and the number
// conversion, so a file that passes here reads in the library too.
class Tokens {
public:
    Tokens(std::FILE *file, const std::string &path)
        : reader_(file, fedorov::chunked_reader::default_chunk_size), path_(path) {}

    // The next token, or an empty view at the end of the file.
    std::string_view next() {
        std::string_view token;
        switch (reader_.next(token)) {
        case fedorov::chunked_reader::outcome::token:
            return token;
        case fedorov::chunked_reader::outcome::end_of_file:
            return {};
        case fedorov::chunked_reader::outcome::read_error:
            throw Failure(exit_bad_file, "read error on the candidate file " + path_ + ": " +
                                             std::strerror(reader_.read_errno()));
        case fedorov::chunked_reader::outcome::token_too_long:
            break;
        }
        throw Failure(exit_bad_file, path_ + ":" + std::to_string(line()) + ": a token longer than " +
                                         std::to_string(fedorov::chunked_reader::max_token_length) +
                                         " characters");
    }
    long long line() const { return reader_.line(); }

private:
    fedorov::chunked_reader reader_;
    const std::string &path_;
};

bool is_real(std::string_view token) {
    double value;
    return fedorov::scan_double(token, value);
}

}  // namespace

CandidateScan scan_candidates(const std::string &path, int p, int limit) {
    FilePointer file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) throw Failure(exit_bad_file, "cannot open the candidate file " + path + ": " + std::strerror(errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the tokenizer buffers
    Tokens tokens(file.get(), path);
    CandidateScan scan;
    const long long matrix_entries = static_cast<long long>(p) * p;

    for (;;) {
        if (limit > 0 && scan.candidates == limit) break;
        const int number = scan.candidates + 1;
        std::string_view token = tokens.next();
        if (token.empty()) break;
        const long long start_line = tokens.line();
        auto where = [&](long long line) {
            return path + ":" + std::to_string(line) + ": candidate " + std::to_string(number) + ": ";
        };
        auto incomplete = [&](long long found, long long expected) {
            return Failure(exit_bad_file, where(start_line) + "incomplete: the file ends after " +
                                              std::to_string(found) + " of its " + std::to_string(expected) +
                                              " numbers");
        };

        int label;
        switch (fedorov::scan_integer(token, label)) {
        case fedorov::integer_scan::ok:
            break;
        case fedorov::integer_scan::out_of_range:
            throw Failure(exit_bad_file, where(tokens.line()) + "label " + std::string(token) +
                                             " is outside the range of a 32-bit integer");
        case fedorov::integer_scan::not_an_integer:
            throw Failure(exit_bad_file, where(tokens.line()) + "label '" + std::string(token) + "' is not an integer");
        }
        token = tokens.next();
        if (token.empty()) throw Failure(exit_bad_file, where(start_line) + "incomplete: the file ends after its label");
        int ntps;
        const fedorov::integer_scan ntps_scan = fedorov::scan_integer(token, ntps);
        if (ntps_scan == fedorov::integer_scan::not_an_integer)
            throw Failure(exit_bad_file, where(tokens.line()) + "number of sampling times '" + std::string(token) +
                                             "' is not an integer");
        if (ntps_scan == fedorov::integer_scan::out_of_range || ntps < 1)
            throw Failure(exit_bad_file, where(tokens.line()) + "number of sampling times " + std::string(token) +
                                             " is out of range (at least 1)");
        const long long expected = 2 + static_cast<long long>(ntps) + matrix_entries;
        for (long long read = 2; read < expected; read++) {
            token = tokens.next();
            if (token.empty()) throw incomplete(read, expected);
            if (!is_real(token)) {
                const std::string what = read < 2 + ntps ? "sampling time" : "Fisher matrix entry";
                throw Failure(exit_bad_file, where(tokens.line()) + what + " '" + std::string(token) +
                                                 "' is not a number");
            }
        }
        scan.candidates = number;
        if (ntps > scan.largest_ntps) scan.largest_ntps = ntps;
    }
    return scan;
}

}  // namespace fedorov_cli
