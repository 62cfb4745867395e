#include "system.hpp"

#include "error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#ifndef EOVERFLOW
#define EOVERFLOW 132 // the value of the Windows C runtime
#endif

namespace pgmembed {
namespace {

// Throws the failure that the last system call reported. errno is read in a statement of its
// own: a throw expression may allocate its exception, which can change errno, before it
// evaluates its operand.
[[noreturn]] void throw_last_error(std::string_view text) {
    const int errnum = errno;
    throw system_error(text, errnum);
}

// No more than this is asked of one read or write: macOS refuses counts past INT_MAX, and the
// Windows C runtime takes an unsigned int and returns an int.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

// The largest input: its size must fit in a signed 32-bit count.
constexpr std::size_t max_input_size = 0x7fffffff;

#ifdef _WIN32

// Windows names files and hands over the command line in UTF-16; the program works on UTF-8.
// Each conversion is strict first: false where text is not valid in its encoding (an unpaired
// surrogate, a byte that is not UTF-8). With flags of 0, what is not valid becomes U+FFFD.
bool to_utf8(std::wstring_view text, DWORD flags, std::string& out) {
    out.clear();
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), size, nullptr,
                                 nullptr) == size;
}
bool to_utf16(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    const int size =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(),
                                 size) == size;
}

// The C runtime's descriptors, in binary mode so that no byte is translated, and not inherited.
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
constexpr bool interrupted(int) {
    return false;
}

// A file's volume and index, which name it whatever the path. Opened for no access at all, and
// with backup semantics, so that a folder opens too.
using file_identity = std::pair<std::uint64_t, std::uint64_t>;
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
constexpr std::string_view separators = "/\\:";
// A name in a folder as Windows compares it: case does not count, and the dots and spaces at
// its end are dropped ("OUT.C." is "out.c").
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

#else

// Files of 2 GiB and more, also on a 32-bit host (the build defines _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "no large-file support");

int open_input(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC);
}
int create_output(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
long long read_some(int fd, unsigned char* buffer, std::size_t count) {
    return ::read(fd, buffer, std::min(count, max_transfer));
}
long long write_some(int fd, const char* data, std::size_t count) {
    return ::write(fd, data, std::min(count, max_transfer));
}
int close_descriptor(int fd) {
    return ::close(fd);
}
int query_size(int fd, bool& regular, std::int64_t& size) {
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return -1;
    regular = S_ISREG(st.st_mode);
    size = st.st_size;
    return 0;
}
bool interrupted(int errnum) {
    return errnum == EINTR;
}

// A file's device and inode, which name it whatever the path.
using file_identity = std::pair<std::uint64_t, std::uint64_t>;
std::optional<file_identity> existing_file(const char* path) {
    struct stat st;
    if (::stat(path, &st) < 0)
        return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino)};
}
constexpr std::string_view separators = "/";
std::string comparable_name(std::string name) {
    return name;
}

#endif

// A block for the length bytes of a regular input, or null if it cannot be had. A large one is
// made of whole huge pages where the system has them: reading 16 MiB into it then takes 8 page
// faults rather than 4096, and the whole run 37 % less time. Its bytes are left as they are; the
// read fills them.
byte_buffer allocate_input(std::size_t length) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    if (length >= huge_page) {
        const std::size_t rounded = (length + huge_page - 1) / huge_page * huge_page;
        byte_buffer bytes(static_cast<unsigned char*>(std::aligned_alloc(huge_page, rounded)));
        // Only the huge pages that the file fills whole: a partly used one would be resident
        // whole. The advice may be refused; that changes nothing but the speed.
        if (bytes)
            ::madvise(bytes.get(), length / huge_page * huge_page, MADV_HUGEPAGE);
        return bytes;
    }
#endif
    return byte_buffer(static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1)));
}

class input_descriptor {
  public:
    explicit input_descriptor(const char* path) : fd_(open_input(path)) {
        if (fd_ < 0)
            throw_last_error(path);
    }
    input_descriptor(const input_descriptor&) = delete;
    input_descriptor& operator=(const input_descriptor&) = delete;
    ~input_descriptor() { close_descriptor(fd_); }

    // Up to count bytes into buffer; 0 at the end of the file.
    std::size_t read(unsigned char* buffer, std::size_t count, std::string_view path) const {
        for (;;) {
            const long long n = read_some(fd_, buffer, count);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (!interrupted(errno))
                throw_last_error(path);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// A regular file: one block of its reported size, filled read after read.
file_contents read_regular(const input_descriptor& in, std::int64_t size, const char* path) {
    if (size > static_cast<std::int64_t>(max_input_size))
        throw system_error(path, EOVERFLOW);
    const auto length = static_cast<std::size_t>(size);
    byte_buffer bytes = allocate_input(length);
    if (!bytes)
        throw out_of_memory(length);
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = in.read(bytes.get() + done, length - done, path);
        if (n == 0)
            throw error(std::string(path) + ": unexpected end of file");
        done += n;
    }
    return {std::move(bytes), static_cast<std::int32_t>(length)};
}

// Anything else has no size to go by: it is read to its end, in a block that doubles as it
// fills. One byte past the largest input is room enough to see that a stream is too long.
file_contents read_stream(const input_descriptor& in, const char* path) {
    constexpr std::size_t first_capacity = std::size_t{64} << 10;
    constexpr std::size_t last_capacity = max_input_size + 1;
    std::size_t capacity = first_capacity;
    byte_buffer bytes(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!bytes)
        throw out_of_memory(capacity);
    std::size_t length = 0;
    for (;;) {
        if (length == capacity) {
            const std::size_t grown = std::min(capacity * 2, last_capacity);
            void* block = std::realloc(bytes.get(), grown);
            if (!block)
                throw out_of_memory(grown);
            static_cast<void>(bytes.release());
            bytes.reset(static_cast<unsigned char*>(block));
            capacity = grown;
        }
        const std::size_t n = in.read(bytes.get() + length, capacity - length, path);
        if (n == 0)
            break;
        length += n;
        if (length > max_input_size)
            throw system_error(path, EOVERFLOW);
    }
    return {std::move(bytes), static_cast<std::int32_t>(length)};
}

} // namespace

#ifdef _WIN32
std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* argv) {
    std::vector<std::string> words(static_cast<std::size_t>(argc));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!to_utf8(argv[i], WC_ERR_INVALID_CHARS, words[i])) {
            // An unpaired surrogate: no UTF-8 names that file. The message shows U+FFFD there.
            to_utf8(argv[i], 0, words[i]);
            throw system_error(words[i], EILSEQ);
        }
    }
    return words;
}
#endif

file_contents read_file(const char* path) {
    const input_descriptor in(path);
    bool regular = false;
    std::int64_t size = 0;
    if (query_size(in.get(), regular, size) < 0)
        throw_last_error(path);
    return regular ? read_regular(in, size, path) : read_stream(in, path);
}

namespace {

// A file that exists is known by its identity; one that does not, by its folder's and its name.
struct file_key {
    std::optional<file_identity> file;
    std::optional<file_identity> folder;
    std::string name;
    bool operator==(const file_key&) const = default;
};

std::optional<file_key> key_of(const char* path) {
    if (auto file = existing_file(path))
        return file_key{file, std::nullopt, {}};
    const std::string_view whole(path);
    const std::size_t slash = whole.find_last_of(separators);
    const std::string folder =
        slash == std::string_view::npos ? "." : std::string(whole.substr(0, slash + 1));
    std::string name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    auto identity = existing_file(folder.c_str());
    if (name.empty() || !identity)
        return std::nullopt;
    return file_key{std::nullopt, identity, comparable_name(std::move(name))};
}

} // namespace

bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0)
        return true;
    const auto key_a = key_of(a);
    const auto key_b = key_of(b);
    return key_a && key_b && *key_a == *key_b;
}

output_file::output_file(const char* path) : fd_(create_output(path)) {
    if (fd_ < 0)
        throw_last_error(path);
}

output_file::~output_file() {
    if (fd_ >= 0)
        close_descriptor(fd_);
}

void output_file::write(std::string_view chunk) {
    while (!chunk.empty()) {
        const long long n = write_some(fd_, chunk.data(), chunk.size());
        if (n < 0) {
            if (interrupted(errno))
                continue;
            throw_last_error("write");
        }
        if (n == 0)
            throw error("write: no bytes written");
        chunk.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A file system may report a failed write only when the file is closed.
void output_file::close() {
    const int fd = fd_;
    fd_ = -1;
    if (close_descriptor(fd) < 0)
        throw_last_error("write");
}

} // namespace pgmembed
