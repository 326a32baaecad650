#include "plot/plot_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fedorov_cli {

PlotFile::PlotFile(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        error_ = errno;
        return;
    }
    struct stat status;
    regular_ = fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode);
}

PlotFile::~PlotFile() {
    if (file_) discard();
}

bool PlotFile::write(const void *data, std::size_t size) {
    if (error_ != 0 || !file_) return false;
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::string PlotFile::finish() {
    if (file_ && error_ == 0) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    }
    if (file_ && error_ == 0) {
        std::FILE *file = std::exchange(file_, nullptr);
        // The close may report what the writes could not (a full disk on a
        // network file system): the file is whole only when it succeeds.
        errno = 0;
        if (std::fclose(file) == 0) return "";
        error_ = errno != 0 ? errno : EIO;
        if (regular_) std::remove(path_.c_str());
    } else if (file_) {
        discard();
    }
    return problem();
}

std::string PlotFile::problem() const { return "cannot write the plot " + path_ + ": " + std::strerror(error_); }

void PlotFile::discard() {
    std::fclose(std::exchange(file_, nullptr));
    if (regular_) std::remove(path_.c_str());
}

}  // namespace fedorov_cli
