#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pgmembed {

// For every byte value, before, its two lowercase hexadecimal digits and after, in an entry of
// Size bytes whose rest is zero: the tables of "0x??" and "\x??" that the forms copy a sample's
// text from, built by the compiler. An entry longer than its text lets a form copy a sample with
// one store of a whole word and overwrite the spare bytes with the next.
template <std::size_t Size>
constexpr std::array<std::array<char, Size>, 256> byte_texts(std::string_view before,
                                                             std::string_view after = {}) {
    static_assert(Size >= 2);
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, Size>, 256> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        std::size_t k = 0;
        for (const char c : before)
            table[i][k++] = c;
        table[i][k++] = digits[i >> 4];
        table[i][k++] = digits[i & 15];
        for (const char c : after)
            table[i][k++] = c;
    }
    return table;
}

} // namespace pgmembed
