// The one owner of a C stream: closed on every path out of the scope.
#ifndef FEDOROV_BASE_FILE_H
#define FEDOROV_BASE_FILE_H

#include <cstdio>
#include <memory>
#include <string_view>

namespace fedorov {

struct FileCloser {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes text to stream and flushes it: all of it, or (at the process's file
// size limit) none of it. A write that would take a regular file past
// RLIMIT_FSIZE would end the process with SIGXFSZ, the signal's default
// action, inside the host's process (an R session); such a write is refused
// before it is made, failing with EFBIG as the system fails it where the
// signal is ignored. Returns 0, or the errno of the failure.
int write_whole(std::FILE *stream, std::string_view text);

// The same with the text printf makes of format and its arguments.
int write_whole_formatted(std::FILE *stream, const char *format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace fedorov

#endif
