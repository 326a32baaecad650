#include "report/results_lock.h"

#include <cerrno>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/failure.h"

namespace fedorov {

ResultsFileLock::~ResultsFileLock() {
#if !defined(_WIN32)
    if (descriptor_ >= 0) close(descriptor_);
#endif
}

int ResultsFileLock::acquire(const char *path) {
#if defined(_WIN32)
    (void)path;
    return FEDOROV_OK;
#else
    // Opened without truncation: a file that another run holds keeps its
    // records. The lock goes with this descriptor, so it holds against any
    // other opening of the file, in this process too.
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return FEDOROV_OK;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return FEDOROV_OK;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        close(descriptor);
        if (reason == EWOULDBLOCK)
            return fail(FEDOROV_FILE_ERROR, nullptr,
                        "Results file [%s] is in use by another run: it is not overwritten; give each run its own "
                        "results file",
                        path);
        return FEDOROV_OK;
    }
    descriptor_ = descriptor;
    return FEDOROV_OK;
#endif
}

}  // namespace fedorov
