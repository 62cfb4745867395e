#pragma once

// The calls that src/system.cpp makes of the operating system, one set for each system:
// src/system_posix.cpp and src/system_windows.cpp, of which CMake builds the one for the target.
// Each returns -1 (or null) and sets errno as the C library does; none throws.

#include "buffer.hpp"
#include "system.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pgmembed::os {

// No more than this is asked of one read or write: macOS refuses counts past INT_MAX, and the
// Windows C runtime takes an unsigned int and returns an int.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

// Descriptors that no child inherits, in binary mode where the system has a text mode.
int open_input(const char* path);
int create_output(const char* path);
long long read_some(int fd, unsigned char* buffer, std::size_t count);
long long write_some(int fd, const char* data, std::size_t count);
int close_descriptor(int fd);

// Whether the descriptor's file is a regular one, and its size.
int query_size(int fd, bool& regular, std::int64_t& size);

// Whether a call that failed with errnum is to be made again.
bool interrupted(int errnum);

// A block for the length bytes of a regular input, or null if it cannot be had. Its bytes are
// left as they are; the read fills them.
byte_buffer allocate_input(std::size_t length);

// The identity of the file at path, where it exists.
std::optional<file_identity> existing_file(const char* path);

// What divides the folders of a path, and a name in a folder as the system compares it.
extern const std::string_view separators;
std::string comparable_name(std::string name);

} // namespace pgmembed::os
