#include "input/chunked_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fedorov {

ChunkedReader::ChunkedReader(std::FILE *stream, std::size_t chunk_size)
    : stream_(stream), buffer_(std::max<std::size_t>(chunk_size, 1)) {}

ChunkedReader::Outcome ChunkedReader::refill() {
    const std::size_t kept = filled_ - position_;
    if (kept == buffer_.size()) {
        if (buffer_.size() >= max_token_length) return Outcome::token_too_long;
        buffer_.resize(std::min(buffer_.size() * 2, max_token_length));
    }
    if (kept > 0 && position_ > 0) std::memmove(buffer_.data(), buffer_.data() + position_, kept);
    buffer_offset_ += static_cast<std::int64_t>(position_);
    position_ = 0;
    filled_ = kept;
    errno = 0;
    const std::size_t wanted = buffer_.size() - filled_;
    const std::size_t got = std::fread(buffer_.data() + filled_, 1, wanted, stream_);
    filled_ += got;
    if (got < wanted) {
        if (std::ferror(stream_)) {
            read_errno_ = errno != 0 ? errno : EIO;
            return Outcome::read_error;
        }
        end_of_file_ = true;
    }
    complete_ = filled_;
    if (!end_of_file_)
        while (complete_ > 0 && !is_space(buffer_[complete_ - 1])) --complete_;
    return Outcome::token;
}

ChunkedReader::Outcome ChunkedReader::start_token_in_next_chunk(const char *&first, const char *&last) {
    for (;;) {
        if (end_of_file_) return Outcome::end_of_file;
        if (read_errno_ != 0) return Outcome::read_error;
        const Outcome read = refill();
        if (read != Outcome::token) return read;
        const char *data = buffer_.data();
        while (position_ < complete_ && is_space(data[position_])) {
            if (data[position_] == '\n') ++line_;
            ++position_;
        }
        token_line_ = line_;
        if (position_ < complete_) {
            first = data + position_;
            last = data + complete_;
            return Outcome::token;
        }
    }
}

ChunkedReader::Outcome ChunkedReader::next(std::string_view &token) {
    const char *first = nullptr;
    const char *last = nullptr;
    const Outcome found = start_token(first, last);
    if (found != Outcome::token) return found;
    const char *end = first;
    while (end != last && !is_space(*end)) ++end;
    consume(end);
    token = std::string_view(first, static_cast<std::size_t>(end - first));
    return Outcome::token;
}

}  // namespace fedorov
