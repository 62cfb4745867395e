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
int truncate_file(int fd);
int close_descriptor(int fd);

struct file_status {
    bool regular = false;
    std::int64_t size = 0;
    file_identity identity;
};
int stat_descriptor(int fd, file_status& status);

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
