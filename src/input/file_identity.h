// Which file a name or an open stream reaches, so that a results file never
// overwrites the candidate file it would be read from, whatever the names.
#ifndef FEDOROV_INPUT_FILE_IDENTITY_H
#define FEDOROV_INPUT_FILE_IDENTITY_H

#include <cstdint>
#include <cstdio>

namespace fedorov {

// POSIX: device and inode. Windows, which has no inode: the volume's serial
// number and the file index.
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool same_as(const FileIdentity &other) const {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

// Unknown (known == false) when the file does not exist or cannot be asked.
FileIdentity identify_path(const char *path);
FileIdentity identify_stream(std::FILE *stream);

}  // namespace fedorov

#endif
