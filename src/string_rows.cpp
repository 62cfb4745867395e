#include "string_rows.hpp"

#include <array>
#include <cstring>

namespace pgmembed {
namespace {

// "\x??" for every byte value, built by the compiler: a sample takes one 4-byte copy.
constexpr auto escape_table = [] {
    std::array<std::array<char, 4>, 256> table{};
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = {'\\', 'x', digits[i >> 4], digits[i & 15]};
    return table;
}();

} // namespace

char* string_row(char* p, const unsigned char* samples, std::size_t count) {
    *p++ = '\t';
    *p++ = '"';
    for (std::size_t k = 0; k < count; ++k, p += 4)
        std::memcpy(p, escape_table[samples[k]].data(), 4);
    *p++ = '"';
    return p;
}

char* string_rows(char* p, const unsigned char* s, std::size_t lines) {
    static_assert(string_row_samples % 8 == 0);
    for (std::size_t l = 0; l < lines; ++l) {
        *p++ = '\t';
        *p++ = '"';
        for (std::size_t g = 0; g < string_row_samples / 8; ++g, s += 8) {
            // The samples are copied out first, eight at a time: the stores through p could
            // alias them.
            unsigned char samples[8];
            std::memcpy(samples, s, 8);
            for (const unsigned char sample : samples) {
                std::memcpy(p, escape_table[sample].data(), 4);
                p += 4;
            }
        }
        *p++ = '"';
        *p++ = '\n';
    }
    return p;
}

} // namespace pgmembed
