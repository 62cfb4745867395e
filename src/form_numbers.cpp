#include "hex_rows.hpp"

#include <array>
#include <cstring>

namespace pgmembed {
namespace {

// "0x??, " and two spare bytes for every byte value, built by the compiler. A value then takes
// a single 8-byte store; its spare bytes are overwritten by the next value. See Performance in
// README.md for the time saved over exact 6-byte copies (unrolled alike).
constexpr auto hex_table = [] {
    std::array<std::array<char, 8>, 256> table{};
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = {'0', 'x', digits[i >> 4], digits[i & 15], ',', ' ', 0, 0};
    return table;
}();

} // namespace

const char* hex_value(unsigned char sample) {
    return hex_table[sample].data();
}

char* hex_rows(char* p, const unsigned char* s, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r, s += 8) {
        // The samples are copied out first: the stores through p could alias them.
        unsigned char samples[8];
        std::memcpy(samples, s, 8);
        *p++ = '\t';
        for (const unsigned char sample : samples) {
            std::memcpy(p, hex_table[sample].data(), 8);
            p += 6;
        }
        p[-1] = '\n';
    }
    return p;
}

} // namespace pgmembed
