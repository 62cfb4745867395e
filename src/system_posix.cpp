// The POSIX side of src/system_os.hpp.
#include "system_os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pgmembed::os {

// Files of 2 GiB and more, also on a 32-bit host (the build defines _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "no large-file support");

namespace {
file_identity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}
constexpr std::int64_t billion = 1000000000;
std::int64_t nanoseconds(const struct timespec& time) {
    return std::int64_t{time.tv_sec} * billion + time.tv_nsec;
}
struct timespec time_of(std::int64_t nanoseconds) {
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(nanoseconds / billion);
    time.tv_nsec = static_cast<long>(nanoseconds % billion);
    return time;
}
} // namespace

int open_input(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC);
}
int open_output(const char* path, creation how) {
    const int flags = how == creation::new_file        ? O_CREAT | O_EXCL
                      : how == creation::existing_file ? 0
                                                       : O_CREAT;
    return ::open(path, O_WRONLY | O_CLOEXEC | flags, 0666);
}
// No terminal becomes the controlling one, and a FIFO opens at once.
int open_probe(const char* path) {
    return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
long long read_some(int fd, unsigned char* buffer, std::size_t count) {
    return ::read(fd, buffer, std::min(count, max_transfer));
}
long long write_some(int fd, const char* data, std::size_t count) {
    return ::write(fd, data, std::min(count, max_transfer));
}
int truncate_file(int fd, std::int64_t size) {
    return ::ftruncate(fd, size);
}
// Linux only: the other systems' calls either change the size (posix_fallocate) or are not known
// to keep it, and nothing here builds or runs them.
int reserve_room(int fd, std::int64_t, std::int64_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
#else
    static_cast<void>(fd);
    static_cast<void>(length);
    errno = EOPNOTSUPP;
    return -1;
#endif
}
// ftruncate frees the blocks past the end. Setting the times is refused for a file of another
// owner: the room is given back all the same.
int give_back_room(int fd, const file_status& was) {
    if (::ftruncate(fd, was.size) < 0)
        return -1;
    const struct timespec times[2] = {time_of(was.accessed), time_of(was.modified)};
    ::futimens(fd, times);
    return 0;
}
std::optional<std::uint64_t> file_size_limit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) < 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}
int close_descriptor(int fd) {
    return ::close(fd);
}

int stat_descriptor(int fd, file_status& status) {
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return -1;
#ifdef __APPLE__
    status = {S_ISREG(st.st_mode), st.st_size, identity_of(st), nanoseconds(st.st_atimespec),
              nanoseconds(st.st_mtimespec)};
#else
    status = {S_ISREG(st.st_mode), st.st_size, identity_of(st), nanoseconds(st.st_atim),
              nanoseconds(st.st_mtim)};
#endif
    return 0;
}
std::optional<std::string> link_target(const char* path) {
    struct stat st;
    if (::lstat(path, &st) < 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path, text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) // empty, or changed in between
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    if (text[0] == '/' || slash == std::string_view::npos)
        return text;
    return std::string(whole.substr(0, slash + 1)) + text;
}

// lstat sees a link itself, which is then not the file.
void remove_file(const char* path, const file_identity& identity) {
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && identity_of(st).same_as(identity))
        ::unlink(path);
}
bool interrupted(int errnum) {
    return errnum == EINTR;
}

// A large block is made of whole huge pages where the system has them: reading 16 MiB into it
// then takes 8 page faults rather than 4096 (see Performance in README.md for the time saved).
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

} // namespace pgmembed::os
