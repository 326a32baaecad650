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

FileIdentity identify_handle(HANDLE handle) {
    FileIdentity identity;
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

FileIdentity identify_path(const char *path) {
    // No access rights asked: only the file's information is read.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity identity = identify_handle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return identity;
}

FileIdentity identify_stream(std::FILE *stream) {
    return identify_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}
#else
namespace {

FileIdentity identify_status(const struct stat &status) {
    FileIdentity identity;
    identity.known = true;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}

}  // namespace

FileIdentity identify_path(const char *path) {
    struct stat status;
    return stat(path, &status) == 0 ? identify_status(status) : FileIdentity{};
}

FileIdentity identify_stream(std::FILE *stream) {
    struct stat status;
    return fstat(fileno(stream), &status) == 0 ? identify_status(status) : FileIdentity{};
}
#endif

}  // namespace fedorov
