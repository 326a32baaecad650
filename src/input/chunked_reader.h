// White-space separated tokens of a stream, read through one fixed buffer.
#ifndef FEDOROV_INPUT_CHUNKED_READER_H
#define FEDOROV_INPUT_CHUNKED_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace fedorov {

// The white space of the C locale, which "%d" and "%lf" skip.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The buffer holds one chunk. Only the part of it up to its last white space
// is handed out, so every token there is whole; the cut token after it is
// moved to the front and completed by the next read. The buffer grows only
// for a token longer than a chunk, and never beyond max_token_length.
class ChunkedReader {
public:
    enum class Outcome { token, end_of_file, read_error, token_too_long };

    static constexpr std::size_t default_chunk_size = std::size_t(1) << 16;
    static constexpr std::size_t max_token_length = std::size_t(1) << 20;

    ChunkedReader(std::FILE *stream, std::size_t chunk_size);

    // Skips white space to the next token. On Outcome::token, [first, last)
    // starts with the token, which ends at the first white space or at last;
    // the caller then calls consume() with the token's end.
    Outcome start_token(const char *&first, const char *&last) {
        const char *data = buffer_.data();
        while (position_ < complete_ && is_space(data[position_])) {
            if (data[position_] == '\n') ++line_;
            ++position_;
        }
        token_line_ = line_;
        if (position_ == complete_) return start_token_in_next_chunk(first, last);
        first = data + position_;
        last = data + complete_;
        return Outcome::token;
    }
    void consume(const char *token_end) { position_ = static_cast<std::size_t>(token_end - buffer_.data()); }

    // The next token whole; it views the buffer until the next call.
    Outcome next(std::string_view &token);

    // Line (from 1) on which the last token started, or where reading stopped.
    long long line() const { return token_line_; }
    // Offset in the stream just past the last consumed token.
    std::int64_t offset() const { return buffer_offset_ + static_cast<std::int64_t>(position_); }
    // errno of a failed read.
    int read_errno() const { return read_errno_; }

private:
    Outcome start_token_in_next_chunk(const char *&first, const char *&last);
    // Moves the cut token to the front and reads after it.
    Outcome refill();

    std::FILE *stream_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t complete_ = 0;  // end of the part whose tokens are whole
    std::size_t filled_ = 0;
    std::int64_t buffer_offset_ = 0;
    long long line_ = 1;
    long long token_line_ = 1;
    bool end_of_file_ = false;
    int read_errno_ = 0;
};

}  // namespace fedorov

#endif
