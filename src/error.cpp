#include "error.hpp"

#include <cstring>

namespace pgmembed {

error system_error(std::string_view text, int errnum) {
    std::string message(text);
    if (!message.empty())
        message += ": ";
    message += std::strerror(errnum);
    return error(message);
}

} // namespace pgmembed
