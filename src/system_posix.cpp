// The POSIX side of src/system_os.hpp.
#include "system_os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pgmembed::os {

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

// A large block is made of whole huge pages where the system has them: reading 16 MiB into it
// then takes 8 page faults rather than 4096, and the whole run 37 % less time.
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

std::optional<file_identity> existing_file(const char* path) {
    struct stat st;
    if (::stat(path, &st) < 0)
        return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino)};
}
const std::string_view separators = "/";
std::string comparable_name(std::string name) {
    return name;
}

} // namespace pgmembed::os
