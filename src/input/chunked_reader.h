// White-space separated tokens of a stream, read through one fixed buffer.
#ifndef FEDOROV_INPUT_CHUNKED_READER_H
#define FEDOROV_INPUT_CHUNKED_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace fedorov {

// The buffer holds one chunk; a token cut by the end of a chunk is moved to
// the front and completed by the next read. The buffer grows only for a
// token longer than a chunk, and never beyond max_token_length.
class chunked_reader {
public:
    enum class outcome { token, end_of_file, read_error, token_too_long };

    static constexpr std::size_t default_chunk_size = std::size_t(1) << 20;
    static constexpr std::size_t max_token_length = std::size_t(1) << 20;

    chunked_reader(std::FILE *stream, std::size_t chunk_size);

    // On outcome::token, token views the buffer until the next call.
    outcome next(std::string_view &token);

    // Line (from 1) on which the last token started, or where reading stopped.
    long long line() const { return token_line_; }
    // Offset in the stream just past the last token.
    std::int64_t offset() const { return buffer_offset_ + static_cast<std::int64_t>(position_); }
    // errno of a failed read.
    int read_errno() const { return read_errno_; }

private:
    // Moves [keep_from, filled_) to the front and reads after it; false at end
    // of file or on a read error (end_of_file_ or read_errno_ set).
    bool refill(std::size_t keep_from);

    std::FILE *stream_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    std::int64_t buffer_offset_ = 0;
    long long line_ = 1;
    long long token_line_ = 1;
    bool end_of_file_ = false;
    int read_errno_ = 0;
};

}  // namespace fedorov

#endif
