#pragma once

// The calls that src/system.cpp makes of the operating system, one set for each system:
// src/system_posix.cpp and src/system_windows.cpp, of which CMake builds the one for the target.
// Each returns -1 (or null) and sets errno as the C library does; none throws.

#include "file_contents.hpp"
#include "system.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pgmembed::os {

// No more than this is asked of one read or write: macOS refuses counts past INT_MAX, and the
// Windows C runtime takes an unsigned int and returns an int.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

// Descriptors that no child inherits, in binary mode where the system has a text mode.
int open_input(const char* path);
// For writing, not truncated: created (and failing where the path exists, even as a link that
// leads nowhere), or existing, or either.
enum class creation { new_file, existing_file, either };
int open_output(const char* path, creation how);
// For reading, to look at the first bytes of a file that may be a FIFO: it must not wait for a
// writer.
int open_probe(const char* path);
long long read_some(int fd, unsigned char* buffer, std::size_t count);
long long write_some(int fd, const char* data, std::size_t count);
// Sets the size of a regular file: cuts it, or makes it longer with zero bytes.
int truncate_file(int fd, std::int64_t size);
// Room on the file system for the first length bytes of a regular file of size bytes, taken
// without changing its size or its bytes (Linux: fallocate(2) with FALLOC_FL_KEEP_SIZE; Windows:
// the allocation size). EOPNOTSUPP where this system has no such call; never an emulation that
// writes into the file, as glibc's posix_fallocate is where the kernel cannot reserve.
int reserve_room(int fd, std::int64_t size, std::int64_t length);
// The largest file that this process may write, in bytes (RLIMIT_FSIZE); nothing without a limit.
std::optional<std::uint64_t> file_size_limit();
int close_descriptor(int fd);

struct file_status {
    bool regular = false;
    std::int64_t size = 0;
    file_identity identity;
    // The times of the last access and change, in nanoseconds since 1970 (POSIX only).
    std::int64_t accessed = 0;
    std::int64_t modified = 0;
};
int stat_descriptor(int fd, file_status& status);

// Gives back what reserve_room took past the end of a file that stat_descriptor saw as was, and
// puts back its size and (POSIX) its times: fallocate marks the file changed too, and make(1) is
// then not to take an output that a failed run left as it was for a new one.
int give_back_room(int fd, const file_status& was);

// Where path is a symbolic link, the path it names, relative to the folder of path where the
// link's text is relative. Nothing on Windows, whose links pgmembed follows as open does.
std::optional<std::string> link_target(const char* path);

// Removes the file at path if it is the regular file of that identity, not a link to it.
void remove_file(const char* path, const file_identity& identity);

// Whether a call that failed with errnum is to be made again.
bool interrupted(int errnum);

// A block for the length bytes of a regular input, or null if it cannot be had. Its bytes are
// left as they are; the read fills them.
byte_buffer allocate_input(std::size_t length);

} // namespace pgmembed::os
