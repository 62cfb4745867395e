#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pgmembed {

// A failed run. The text is the finished message, without its line feed; report_failure
// (src/process.cpp) writes it to standard error, and the program exits with status 1.
class error : public std::runtime_error {
  public:
    explicit error(const std::string& message) : std::runtime_error(message) {}
};

// The text, ": " and the system's description of errnum, as perror would print it.
error errno_error(std::string_view text, int errnum);

// A block of size bytes that could not be had.
error out_of_memory(std::size_t size);

// Room for size characters in text, or the failure that names the size.
void reserve(std::string& text, std::size_t size);

// A name or a value as the messages quote it: between double quotes, as it stands.
std::string quoted(std::string_view text);

} // namespace pgmembed
