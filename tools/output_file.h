// The generators' output: a named file, or standard output for "-".
#ifndef FEDOROV_TOOLS_OUTPUT_FILE_H
#define FEDOROV_TOOLS_OUTPUT_FILE_H

#include <cstdio>
#include <memory>
#include <string>

namespace pkgen {

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f != stdout) std::fclose(f);
    }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for writing ("-" is standard output); null on failure.
inline OutputFile open_output(const std::string &path) {
    if (path == "-") return OutputFile(stdout);
    return OutputFile(std::fopen(path.c_str(), "w"));
}

// Flushes and closes out, reporting whether every write reached the file.
inline bool finish_output(OutputFile out) {
    std::FILE *f = out.release();
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    return (f == stdout ? true : std::fclose(f) == 0) && ok;
}

}  // namespace pkgen

#endif
