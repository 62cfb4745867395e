#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace pgmembed {

// A number written in decimal digits alone.
struct decimal {
    std::uint64_t value; // limit + 1 for any larger number, however many digits it has
    std::size_t length;  // the digits' count
};

// The number whose decimal digits begin text; nothing where text does not begin with a digit.
// A sign or white space is not a digit.
inline std::optional<decimal> leading_decimal(std::string_view text, std::uint64_t limit) {
    std::uint64_t value = 0;
    const char* const begin = text.data();
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const auto [end, failure] = std::from_chars(begin, begin + text.size(), value);
    if (failure == std::errc::result_out_of_range || value > limit)
        value = limit + 1;
    return decimal{value, static_cast<std::size_t>(end - begin)};
}

} // namespace pgmembed
