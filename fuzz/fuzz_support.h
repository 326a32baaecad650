// What every fuzz target shares: the fuzz input as a file that the reader can
// open by name (an anonymous memory file, nothing on disk), and a message
// sink that drops the library's messages so that only findings are printed.
#ifndef FEDOROV_FUZZ_FUZZ_SUPPORT_H
#define FEDOROV_FUZZ_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fedorov.h"

namespace fedorov_fuzz {

// An in-memory file holding the given bytes, named /proc/self/fd/N.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t *data, std::size_t size) : fd_(memfd_create("fedorov-fuzz", 0)) {
        if (fd_ < 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};

inline void drop_message(void *, const char *) {}

// Call once from LLVMFuzzerInitialize.
inline void silence_library() { fedorov_set_message_handler(drop_message, nullptr); }

}  // namespace fedorov_fuzz

#endif
