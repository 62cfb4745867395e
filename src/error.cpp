/*
 * Composes the message texts and returns them as error objects without throwing; an empty text
 * drops the ": " separator.
 */
#include "error.hpp"

#include <cstring>

namespace pgmembed {

error errno_error(std::string_view text, int errnum) {
    std::string message(text);
    if (!message.empty())
        message += ": ";
    message += std::strerror(errnum);
    return error(message);
}

error out_of_memory(std::size_t size) {
    return error("malloc failed for " + std::to_string(size) + " bytes");
}

} // namespace pgmembed
