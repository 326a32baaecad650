#include "input/file_identity.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fedorov {

#ifdef _WIN32
namespace {

file_identity identify_handle(HANDLE handle) {
    file_identity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information)) {
        identity.known = true;
        identity.volume = information.dwVolumeSerialNumber;
        identity.index =
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    return identity;
}

}  // namespace

file_identity identify_path(const char *path) {
    // No access rights asked: only the file's information is read.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const file_identity identity = identify_handle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return identity;
}

file_identity identify_stream(std::FILE *stream) {
    return identify_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}
#else
namespace {

file_identity identify_status(const struct stat &status) {
    file_identity identity;
    identity.known = true;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}

}  // namespace

file_identity identify_path(const char *path) {
    struct stat status;
    return stat(path, &status) == 0 ? identify_status(status) : file_identity{};
}

file_identity identify_stream(std::FILE *stream) {
    struct stat status;
    return fstat(fileno(stream), &status) == 0 ? identify_status(status) : file_identity{};
}
#endif

}  // namespace fedorov
