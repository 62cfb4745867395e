#include "pgm_reader.hpp"

#include "error.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace pgmembed {
namespace {

// A message about the input, in the form every one of them has: file "<path>" <what>.
error file_error(std::string_view path, const std::string& what) {
    return error("file \"" + std::string(path) + "\" " + what);
}

error not_a_pgm(std::string_view path) {
    return file_error(path, "is not a pgm");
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

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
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
    for (; p < bytes.size() && is_digit(bytes[p]); ++p) {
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

// The decimal digits from pos as a number, held at 256 once above 255 so that no count of digits
// overflows it; pos ends past them.
unsigned scan_maxval(std::span<const unsigned char> bytes, std::size_t& pos) {
    unsigned value = 0;
    for (; pos < bytes.size() && is_digit(bytes[pos]); ++pos)
        value = std::min(value * 10 + (bytes[pos] - '0'), 256u);
    return value;
}

// Whether the maxval line at pos begins with a number above 255, read as the dimensions are
// (blanks, a sign, digits) but within the line. Whatever else the line holds is not looked at:
// a two-byte image is told as such even where its maxval line is not one this program accepts.
bool has_two_byte_samples(std::span<const unsigned char> bytes, std::size_t pos) {
    while (pos < bytes.size() && bytes[pos] != '\n' && is_space(bytes[pos]))
        ++pos;
    bool negative = false;
    if (pos < bytes.size() && (bytes[pos] == '+' || bytes[pos] == '-'))
        negative = bytes[pos++] == '-';
    return !negative && scan_maxval(bytes, pos) > 255;
}

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// Whether the maxval line at pos is exactly blanks, a decimal number from 1 to 255 with no sign,
// blanks and the line end (a line feed, or a carriage return and a line feed). Anything else on
// it, a comment or the first raster bytes of a header that held its maxval elsewhere, would
// otherwise be skipped with the line and lost from the raster.
bool is_one_byte_maxval_line(std::span<const unsigned char> bytes, std::size_t pos) {
    while (pos < bytes.size() && is_blank(bytes[pos]))
        ++pos;
    const std::size_t digits = pos;
    const unsigned value = scan_maxval(bytes, pos);
    if (pos == digits || value == 0 || value > 255)
        return false;
    while (pos < bytes.size() && is_blank(bytes[pos]))
        ++pos;
    if (pos < bytes.size() && bytes[pos] == '\r')
        ++pos;
    return pos < bytes.size() && bytes[pos] == '\n';
}

// Whether the rest of the dimension line, from where the height ended, holds a further number:
// a header that puts the maxval there has no maxval line, and the line taken for it would be
// the raster's first bytes.
bool holds_a_number(std::span<const unsigned char> bytes, std::size_t pos) {
    while (pos < bytes.size() && bytes[pos] != '\n' && is_space(bytes[pos]))
        ++pos;
    if (pos < bytes.size() && (bytes[pos] == '+' || bytes[pos] == '-'))
        ++pos;
    return pos < bytes.size() && is_digit(bytes[pos]);
}

} // namespace

std::size_t skip_header_line(std::span<const unsigned char> bytes, std::size_t pos,
                             std::string_view path) {
    pos = skip_line(bytes, pos, path);
    while (pos < bytes.size() && bytes[pos] == '#')
        pos = skip_line(bytes, pos, path);
    return pos;
}

bool begins_like_pgm(std::string_view head) {
    return head.starts_with("P5");
}

pgm_image parse_pgm(file_contents file, std::string_view path) {
    pgm_image image;
    image.bytes = std::move(file.bytes);
    image.length = file.length;
    const auto contents = image.contents();

    const std::string_view head(reinterpret_cast<const char*>(contents.data()),
                                std::min(contents.size(), pgm_head_length));
    if (!begins_like_pgm(head) || image.length < 12)
        throw not_a_pgm(path);
    std::size_t pos = skip_header_line(contents, 0, path);

    const auto width = scan_int(contents, pos);
    const auto height = width ? scan_int(contents, pos) : std::nullopt;
    if (!height)
        throw not_a_pgm(path);
    image.width = *width;
    image.height = *height;

    if (holds_a_number(contents, pos))
        throw not_a_pgm(path);
    // The rest of the dimension line is skipped from where the height ended, so dimensions split
    // over two lines still leave the maxval line to be skipped next.
    pos = skip_header_line(contents, pos, path);
    const std::size_t maxval_line = pos;
    // No comment lines are looked for after the maxval line: a raster may begin with 0x23.
    pos = skip_line(contents, pos, path);
    image.raster_offset = static_cast<std::int32_t>(pos);

    // The array must be one that a compiler accepts, and its size must fit in an int.
    const std::int64_t samples = std::int64_t{image.width} * image.height;
    if (image.width <= 0 || image.height <= 0 || samples > INT32_MAX)
        throw not_a_pgm(path);
    if (has_two_byte_samples(contents, maxval_line))
        throw file_error(path, "has two-byte samples (maxval above 255)");
    if (!is_one_byte_maxval_line(contents, maxval_line))
        throw not_a_pgm(path);
    const std::int64_t available = image.length - image.raster_offset;
    if (available < samples)
        throw file_error(path, "is truncated: its raster has " + std::to_string(available) +
                                   " bytes and needs " + std::to_string(samples));
    return image;
}

} // namespace pgmembed
