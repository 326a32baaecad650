// The progress line on stderr, fed by the library's per-record callback.
#ifndef FEDOROV_CLI_PROGRESS_H
#define FEDOROV_CLI_PROGRESS_H

#include <cstdio>

namespace fedorov_cli {

class ProgressLine {
public:
    // Writes nothing at all unless enabled (the program enables it when
    // stderr is a terminal).
    ProgressLine(std::FILE *out, bool enabled) : out_(out), enabled_(enabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // One record: iteration -1 is the start.
    void show(int iteration, int nprot, double det);
    // Blanks the line, if one was written.
    void clear();

private:
    std::FILE *out_;
    bool enabled_;
    int width_ = 0;  // of the line last written
};

}  // namespace fedorov_cli

#endif
