// The Windows side of src/system_os.hpp: the C runtime's descriptors, and file names in UTF-16.
#include "system_os.hpp"

#include "windows_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pgmembed::os {
namespace {

// The wide calls, so that the name is the file's own: the narrow ones go through the ANSI code
// page, which maps the letters it lacks to others ("ａ.c" to "a.c") or to '?'.
int open_wide(const char* path, int flags, int mode = 0) {
    std::wstring name;
    if (!to_utf16(path, name)) {
        errno = EILSEQ;
        return -1;
    }
    return ::_wopen(name.c_str(), flags, mode);
}

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

} // namespace

int open_input(const char* path) {
    return open_wide(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int open_output(const char* path, creation how) {
    const int flags = how == creation::new_file        ? _O_CREAT | _O_EXCL
                      : how == creation::existing_file ? 0
                                                       : _O_CREAT;
    return open_wide(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT | flags, _S_IREAD | _S_IWRITE);
}
int open_probe(const char* path) {
    return open_wide(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
long long read_some(int fd, unsigned char* buffer, std::size_t count) {
    return ::_read(fd, buffer, static_cast<unsigned int>(std::min(count, max_transfer)));
}
long long write_some(int fd, const char* data, std::size_t count) {
    return ::_write(fd, data, static_cast<unsigned int>(std::min(count, max_transfer)));
}
int truncate_file(int fd, std::int64_t size) {
    const errno_t failure = ::_chsize_s(fd, size);
    if (failure == 0)
        return 0;
    errno = failure;
    return -1;
}
namespace {

// A smaller allocation than the file's size moves its end down: never below size.
int set_allocation(int fd, std::int64_t size, std::int64_t length) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = std::max(size, length);
    if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation))
        return 0;
    // Only a full disk fails the run. Any other failure is taken for a file system that cannot
    // reserve, and the file is written as without a reservation: wine, the only Windows here,
    // answers FileAllocationInfo with ERROR_CALL_NOT_IMPLEMENTED.
    const DWORD failure = ::GetLastError();
    errno = failure == ERROR_DISK_FULL || failure == ERROR_HANDLE_DISK_FULL ||
                    failure == 1295 // ERROR_DISK_QUOTA_EXCEEDED, which MinGW-w64 does not name
                ? ENOSPC
                : EOPNOTSUPP;
    return -1;
}

} // namespace

int reserve_room(int fd, std::int64_t size, std::int64_t length) {
    return set_allocation(fd, size, length);
}
int give_back_room(int fd, const file_status& was) {
    return set_allocation(fd, was.size, was.size);
}
std::optional<std::uint64_t> file_size_limit() {
    return std::nullopt;
}
int close_descriptor(int fd) {
    return ::_close(fd);
}
// The 64-bit query: the 32-bit one cannot see past 2 GiB. The identity comes from the handle
// under the descriptor: the C runtime reports no inode.
int stat_descriptor(int fd, file_status& status) {
    struct _stat64 st;
    if (::_fstat64(fd, &st) < 0)
        return -1;
    status = {(st.st_mode & _S_IFMT) == _S_IFREG, st.st_size, {}, 0, 0};
    BY_HANDLE_FILE_INFORMATION info;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info))
        status.identity = identity_of(info);
    return 0;
}
std::optional<std::string> link_target(const char*) {
    return std::nullopt;
}

// Opened as the link itself where path is one (a reparse point), which then is not the file,
// and removed through that handle, so that what is removed is what was compared.
void remove_file(const char* path, const file_identity& identity) {
    std::wstring name;
    if (!to_utf16(path, name))
        return;
    const HANDLE file = ::CreateFileW(
        name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        identity_of(info).same_as(identity)) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    ::CloseHandle(file);
}
bool interrupted(int) {
    return false;
}

byte_buffer allocate_input(std::size_t length) {
    return byte_buffer(static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1)));
}

} // namespace pgmembed::os
