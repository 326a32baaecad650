#include "base/file.h"

#include <cerrno>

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

}  // namespace fedorov
