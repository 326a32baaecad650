// The picture's file, written whole or not at all: every write, the flush and
// the close are checked, and a regular file that a failure left cut short is
// removed, so that no partial picture is taken for the whole one.
#ifndef FEDOROV_CLI_PLOT_PLOT_FILE_H
#define FEDOROV_CLI_PLOT_PLOT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace fedorov_cli {

class PlotFile {
public:
    explicit PlotFile(std::string path);  // created or truncated
    ~PlotFile();                          // unless finished: closed and removed
    PlotFile(const PlotFile &) = delete;
    PlotFile &operator=(const PlotFile &) = delete;

    // False from the first failure on (nothing more is written).
    bool write(const void *data, std::size_t size);
    // Flushes and closes the file: an empty string, or problem() (the file
    // then removed).
    std::string finish();
    bool failed() const { return error_ != 0; }
    // "cannot write the plot PATH: " and the system's reason for the failure.
    std::string problem() const;

private:
    void discard();
    std::string path_;
    std::FILE *file_ = nullptr;
    bool regular_ = false;  // a regular file, which a failure removes
    int error_ = 0;         // errno of the first failure
};

}  // namespace fedorov_cli

#endif
