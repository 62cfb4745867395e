#include "string_rows.hpp"

#include "hex_rows.hpp"

#include <cstring>

namespace pgmembed {

char* string_row(char* p, const unsigned char* samples, std::size_t count) {
    *p++ = '\t';
    *p++ = '"';
    for (std::size_t k = 0; k < count; ++k, p += 4) {
        // "0x??" made "\x??".
        std::memcpy(p, hex_value(samples[k]), 4);
        p[0] = '\\';
    }
    *p++ = '"';
    return p;
}

} // namespace pgmembed
