#include "pgm_reader.hpp"

#include "error.hpp"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace pgmembed {
namespace {

error not_a_pgm(std::string_view path) {
    return error("file \"" + std::string(path) + "\" is not a pgm");
}

// Past the next line feed; no comment lines are skipped.
std::size_t skip_line(std::span<const unsigned char> bytes, std::size_t pos,
                      std::string_view path) {
    for (; pos < bytes.size(); ++pos) {
        if (bytes[pos] == '\n')
            return pos + 1;
        if (bytes[pos] == 0)
            break;
    }
    throw not_a_pgm(path);
}

// The white space of the C locale, as scanf's %d skips it.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Scans one integer the way scanf's %d does: white space, an optional sign, decimal digits.
// Returns nothing where there is no digit or the value does not fit in 32 bits.
std::optional<std::int32_t> scan_int(std::span<const unsigned char> bytes, std::size_t& pos) {
    std::size_t p = pos;
    while (p < bytes.size() && is_space(bytes[p]))
        ++p;
    bool negative = false;
    if (p < bytes.size() && (bytes[p] == '+' || bytes[p] == '-'))
        negative = bytes[p++] == '-';
    const std::size_t digits = p;
    std::int64_t value = 0;
    bool overflow = false;
    for (; p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9'; ++p) {
        value = value * 10 + (bytes[p] - '0');
        if (value > std::int64_t{INT32_MAX} + 1) {
            overflow = true;
            value = 0;
        }
    }
    // Past 2^31 the loop has given up; 2^31 itself fits only as a negative number.
    if (p == digits || overflow || (!negative && value > INT32_MAX))
        return std::nullopt;
    if (negative)
        value = -value;
    pos = p;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::size_t skip_header_line(std::span<const unsigned char> bytes, std::size_t pos,
                             std::string_view path) {
    pos = skip_line(bytes, pos, path);
    while (pos < bytes.size() && bytes[pos] == '#')
        pos = skip_line(bytes, pos, path);
    return pos;
}

pgm_image parse_pgm(file_contents file, std::string_view path) {
    pgm_image image;
    image.bytes = std::move(file.bytes);
    image.length = file.length;
    const auto contents = image.contents();

    if (image.length < 12 || contents[0] != 'P' || contents[1] != '5')
        throw not_a_pgm(path);
    std::size_t pos = skip_header_line(contents, 0, path);

    const auto width = scan_int(contents, pos);
    const auto height = width ? scan_int(contents, pos) : std::nullopt;
    if (!height)
        throw not_a_pgm(path);
    image.width = *width;
    image.height = *height;

    // The rest of the dimension line is skipped from where the height ended, so dimensions split
    // over two lines still leave the maxval line to be skipped next.
    pos = skip_header_line(contents, pos, path);
    // No comment lines are looked for after the maxval line: a raster may begin with 0x23.
    pos = skip_line(contents, pos, path);
    image.raster_offset = static_cast<std::int32_t>(pos);
    return image;
}

} // namespace pgmembed
