/*
 * Turns an input path into a prefix for C names, and checks the names, alignments and sections
 * that a user asks for, with ASCII tests that no locale can change.
 */
#include "names.hpp"

#include "decimal.hpp"
#include "error.hpp"

#include <algorithm>

namespace pgmembed {
namespace {

bool is_identifier_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string identifier_prefix(std::string_view input_path) {
    // "7-seg.pgm" is cut to "7-seg" and becomes "_7_seg"; "./a.pgm" is cut to nothing and gives an
    // empty prefix, which is_valid_name would refuse.
    std::string_view cut = input_path.substr(0, max_name_length);
    cut = cut.substr(0, cut.find('.'));
    std::string prefix;
    reserve(prefix, cut.size() + 1);
    if (!cut.empty() && cut[0] >= '0' && cut[0] <= '9')
        prefix += '_';
    // An added '_' counts toward the limit, so a name of 31 digits loses its last.
    for (const char c : cut.substr(0, max_name_length - prefix.size()))
        prefix += is_identifier_byte(static_cast<unsigned char>(c)) ? c : '_';
    return prefix;
}

bool is_valid_name(std::string_view name) {
    if (name.empty() || name.size() > max_name_length || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_identifier_byte(static_cast<unsigned char>(c)); });
}

std::optional<std::uint32_t> parse_alignment(std::string_view text) {
    const auto number = leading_decimal(text, max_alignment);
    if (!number || number->length != text.size())
        return std::nullopt;
    const auto value = static_cast<std::uint32_t>(number->value);
    // A power of two shares no bit with the number before it: 64 & 63 is 0, but 48 & 47 is 32.
    // Zero would pass that test too, so it is refused by itself.
    if (value == 0 || value > max_alignment || (value & (value - 1)) != 0)
        return std::nullopt;
    return value;
}

bool is_valid_section(std::string_view name) {
    const std::size_t comma = name.find(',');
    // "a,b" passes; ",a", "a," and "a,b,c" do not.
    if (comma != std::string_view::npos &&
        (comma == 0 || comma + 1 == name.size() || name.find(',', comma + 1) != name.npos))
        return false;
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return is_identifier_byte(static_cast<unsigned char>(c)) || c == '.' || c == ',';
    });
}

} // namespace pgmembed
