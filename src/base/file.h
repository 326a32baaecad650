// The one owner of a C stream: closed on every path out of the scope.
#ifndef FEDOROV_BASE_FILE_H
#define FEDOROV_BASE_FILE_H

#include <cstdio>
#include <memory>

namespace fedorov {

struct FileCloser {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace fedorov

#endif
