/*
 * Builds failures as finished messages for callers to throw; only reserve throws by itself.
 */
#include "error.hpp"

#include <cstring>
#include <new>

namespace pgmembed {

error errno_error(std::string_view text, int errnum) {
    std::string message(text);
    // An empty text leaves the system's description alone, without a leading ": ".
    if (!message.empty())
        message += ": ";
    message += std::strerror(errnum);
    return error(message);
}

error out_of_memory(std::size_t size) {
    return error("malloc failed for " + std::to_string(size) + " bytes");
}

void reserve(std::string& text, std::size_t size) {
    try {
        text.reserve(size);
    } catch (const std::bad_alloc&) {
        // One more for the terminating null: room for 99 characters is reported as 100 bytes.
        throw out_of_memory(size + 1);
    }
}

std::string quoted(std::string_view text) {
    return '"' + std::string(text) + '"';
}

} // namespace pgmembed
