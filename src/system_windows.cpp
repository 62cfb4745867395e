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

} // namespace

int open_input(const char* path) {
    return open_wide(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int create_output(const char* path) {
    return open_wide(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
}
long long read_some(int fd, unsigned char* buffer, std::size_t count) {
    return ::_read(fd, buffer, static_cast<unsigned int>(std::min(count, max_transfer)));
}
long long write_some(int fd, const char* data, std::size_t count) {
    return ::_write(fd, data, static_cast<unsigned int>(std::min(count, max_transfer)));
}
int close_descriptor(int fd) {
    return ::_close(fd);
}
// The 64-bit query: the 32-bit one cannot see past 2 GiB.
int query_size(int fd, bool& regular, std::int64_t& size) {
    struct _stat64 st;
    if (::_fstat64(fd, &st) < 0)
        return -1;
    regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    size = st.st_size;
    return 0;
}
bool interrupted(int) {
    return false;
}

byte_buffer allocate_input(std::size_t length) {
    return byte_buffer(static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1)));
}

// Opened for no access at all, and with backup semantics, so that a folder opens too.
std::optional<file_identity> existing_file(const char* path) {
    std::wstring name;
    if (!to_utf16(path, name) || name.empty())
        return std::nullopt;
    const HANDLE file =
        ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!known)
        return std::nullopt;
    return file_identity{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}
const std::string_view separators = "/\\:";
// Case does not count, and the dots and spaces at the end of a name are dropped ("OUT.C." is
// "out.c").
std::string comparable_name(std::string name) {
    std::wstring wide;
    if (!to_utf16(name, wide))
        return name;
    while (!wide.empty() && (wide.back() == L'.' || wide.back() == L' '))
        wide.pop_back();
    std::wstring upper(wide.size(), L'\0');
    const int length = static_cast<int>(wide.size());
    if (length > 0 && ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length,
                                      upper.data(), length, nullptr, nullptr, 0) != length)
        return name;
    std::string out;
    to_utf8(upper, 0, out);
    return out;
}

} // namespace pgmembed::os
