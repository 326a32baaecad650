#include "candidate_scan.h"

#include <charconv>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fast_float/fast_float.h>
#include <memory>
#include <string_view>

#include "exit_codes.h"

namespace fedorov_cli {
namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// Splits a stream into blank-separated tokens and tracks the line of each.
class Tokenizer {
public:
    explicit Tokenizer(std::FILE *file) : file_(file), buffer_(1 << 16, '\0') {}

    // The next token, or an empty view at the end of the file. The view lives
    // until the next call.
    std::string_view next() {
        token_.clear();
        int c;
        while ((c = get()) != EOF && is_blank(c))
            if (c == '\n') line_++;
        if (c == EOF) return {};
        token_line_ = line_;
        do token_.push_back(static_cast<char>(c));
        while ((c = get()) != EOF && !is_blank(c));
        if (c == '\n') line_++;
        return token_;
    }
    long line() const { return token_line_; }

private:
    static bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    int get() {
        if (position_ == filled_) {
            filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            position_ = 0;
            if (filled_ == 0) return EOF;
        }
        return static_cast<unsigned char>(buffer_[position_++]);
    }

    std::FILE *file_;
    std::string buffer_;
    size_t position_ = 0, filled_ = 0;
    std::string token_;
    long line_ = 1, token_line_ = 1;
};

bool parse_integer(std::string_view token, long long &value) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
}

// Any real that "%lf" reads as a whole token: fast_float for the common
// decimal forms, strtod for the rest (a leading '+', hexadecimal).
bool is_real(std::string_view token) {
    double value;
    const auto [end, error] = fast_float::from_chars(token.data(), token.data() + token.size(), value);
    if (end == token.data() + token.size() && (error == std::errc() || error == std::errc::result_out_of_range))
        return true;
    const std::string copy(token);
    char *stop = nullptr;
    std::strtod(copy.c_str(), &stop);
    return stop != copy.c_str() && *stop == '\0';
}

}  // namespace

CandidateScan scan_candidates(const std::string &path, int p, int limit) {
    FilePointer file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) throw Failure(exit_bad_file, "cannot open the candidate file " + path + ": " + std::strerror(errno));
    Tokenizer tokens(file.get());
    CandidateScan scan;
    const long long matrix_entries = static_cast<long long>(p) * p;

    for (;;) {
        if (limit > 0 && scan.candidates == limit) break;
        const int number = scan.candidates + 1;
        std::string_view token = tokens.next();
        if (token.empty()) break;
        const long start_line = tokens.line();
        auto where = [&](long line) {
            return path + ":" + std::to_string(line) + ": candidate " + std::to_string(number) + ": ";
        };
        auto incomplete = [&](long long found, long long expected) {
            return Failure(exit_bad_file, where(start_line) + "incomplete: the file ends after " +
                                              std::to_string(found) + " of its " + std::to_string(expected) +
                                              " numbers");
        };

        long long label;
        if (!parse_integer(token, label))
            throw Failure(exit_bad_file, where(tokens.line()) + "label '" + std::string(token) + "' is not an integer");
        token = tokens.next();
        if (token.empty()) throw Failure(exit_bad_file, where(start_line) + "incomplete: the file ends after its label");
        long long ntps;
        if (!parse_integer(token, ntps))
            throw Failure(exit_bad_file, where(tokens.line()) + "number of sampling times '" + std::string(token) +
                                             "' is not an integer");
        if (ntps < 1 || ntps > 1000000000)
            throw Failure(exit_bad_file, where(tokens.line()) + "number of sampling times " + std::to_string(ntps) +
                                             " is out of range (at least 1)");
        const long long expected = 2 + ntps + matrix_entries;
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
        if (ntps > scan.largest_ntps) scan.largest_ntps = static_cast<int>(ntps);
    }
    if (std::ferror(file.get()))
        throw Failure(exit_bad_file, "read error on the candidate file " + path + ": " + std::strerror(errno));
    return scan;
}

}  // namespace fedorov_cli
