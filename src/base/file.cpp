#include "base/file.h"

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <new>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace fedorov {
namespace {

// Whether writing bytes more at the end of stream stays within the file
// size limit (where there is none, or the stream is not a regular file, it
// always does). The stream has nothing buffered: every write here flushes.
bool within_size_limit(std::FILE *stream, std::size_t bytes) {
#if defined(_WIN32)
    (void)stream;
    (void)bytes;
    return true;
#else
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return true;
    const auto size = static_cast<unsigned long long>(status.st_size);
    const auto most = static_cast<unsigned long long>(limit.rlim_cur);
    return size <= most && bytes <= most - size;
#endif
}

}  // namespace

int write_whole(std::FILE *stream, std::string_view text) {
    if (!within_size_limit(stream, text.size())) return EFBIG;
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
    if (written != text.size() || std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

namespace {

int write_whole_formatted(std::FILE *stream, const char *format, std::va_list &args) {
    char small[512];
    std::va_list again;
    va_copy(again, args);
    // args is started by the caller: the analyser loses it (a false finding).
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return EINVAL;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        return write_whole(stream, std::string_view(small, static_cast<std::size_t>(length)));
    }
    const std::unique_ptr<char[]> large(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
    if (large == nullptr) {
        va_end(again);
        return ENOMEM;
    }
    std::vsnprintf(large.get(), static_cast<std::size_t>(length) + 1, format, again);
    va_end(again);
    return write_whole(stream, std::string_view(large.get(), static_cast<std::size_t>(length)));
}

}  // namespace

int write_whole_formatted(std::FILE *stream, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    const int error = write_whole_formatted(stream, format, args);
    va_end(args);
    return error;
}

}  // namespace fedorov
