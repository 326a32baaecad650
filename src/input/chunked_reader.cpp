#include "input/chunked_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fedorov {
namespace {

// The white space of the C locale, which "%d" and "%lf" skip.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

chunked_reader::chunked_reader(std::FILE *stream, std::size_t chunk_size)
    : stream_(stream), buffer_(std::max<std::size_t>(chunk_size, 1)) {}

bool chunked_reader::refill(std::size_t keep_from) {
    if (end_of_file_ || read_errno_ != 0) return false;
    const std::size_t kept = filled_ - keep_from;
    if (kept > 0 && keep_from > 0) std::memmove(buffer_.data(), buffer_.data() + keep_from, kept);
    buffer_offset_ += static_cast<std::int64_t>(keep_from);
    position_ -= keep_from;
    filled_ = kept;
    errno = 0;
    const std::size_t wanted = buffer_.size() - filled_;
    const std::size_t got = std::fread(buffer_.data() + filled_, 1, wanted, stream_);
    filled_ += got;
    if (got < wanted) {
        if (std::ferror(stream_)) {
            read_errno_ = errno != 0 ? errno : EIO;
        } else {
            end_of_file_ = true;
        }
    }
    return got > 0;
}

chunked_reader::outcome chunked_reader::next(std::string_view &token) {
    for (;;) {
        const char *data = buffer_.data();
        while (position_ < filled_ && is_space(data[position_])) {
            if (data[position_] == '\n') ++line_;
            ++position_;
        }
        token_line_ = line_;
        if (position_ < filled_) break;
        if (!refill(filled_)) {
            if (read_errno_ != 0) return outcome::read_error;
            if (position_ >= filled_) return outcome::end_of_file;
        }
    }

    std::size_t start = position_;
    std::size_t end = start;
    for (;;) {
        const char *data = buffer_.data();
        while (end < filled_ && !is_space(data[end])) ++end;
        if (end < filled_ || end_of_file_) break;
        // The token runs to the end of the chunk: carry it over.
        const std::size_t length = end - start;
        if (start == 0 && length == buffer_.size()) {
            if (buffer_.size() >= max_token_length) return outcome::token_too_long;
            buffer_.resize(std::min(buffer_.size() * 2, max_token_length));
        }
        position_ = start;
        if (!refill(start)) {
            if (read_errno_ != 0) return outcome::read_error;
        }
        start = 0;
        end = length;
    }
    token = std::string_view(buffer_.data() + start, end - start);
    position_ = end;
    return outcome::token;
}

}  // namespace fedorov
