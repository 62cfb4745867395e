#include "pgm_reader.hpp"

#include "decimal.hpp"
#include "error.hpp"
#include "netpbm_text.hpp"
#include "pbm_reader.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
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

// The white space of the C locale, as scanf's %d skips it.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_space_within_line(char c) {
    return c != '\n' && is_space(c);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

template <class Predicate>
std::size_t skip_while(std::string_view text, std::size_t pos, Predicate skipped) {
    while (pos < text.size() && skipped(text[pos]))
        ++pos;
    return pos;
}

// An optional sign and decimal digits, as every number of a header is read; the callers decide
// what may stand before it and whether a sign may.
struct number {
    bool signed_ = false; // a '+' or a '-' stands before the digits
    bool negative = false;
    std::optional<std::uint64_t> value; // limit + 1 for any larger one; nothing without digits
    std::size_t end = 0;                // past the digits, or past the sign without them
};

number scan_number(std::string_view text, std::size_t pos, std::uint64_t limit) {
    number n;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        n.signed_ = true;
        n.negative = text[pos++] == '-';
    }
    n.end = pos;
    if (const auto digits = leading_decimal(text.substr(std::min(pos, text.size())), limit)) {
        n.value = digits->value;
        n.end += digits->length;
    }
    return n;
}

// Past the next line feed; nothing where a zero byte or the end comes first.
std::optional<std::size_t> skip_line(std::string_view text, std::size_t pos) {
    for (; pos < text.size(); ++pos) {
        if (text[pos] == '\n')
            return pos + 1;
        if (text[pos] == '\0')
            break;
    }
    return std::nullopt;
}

// Past the next line feed and the comment lines ("#" to the next line feed) that follow it.
std::optional<std::size_t> skip_header_line(std::string_view text, std::size_t pos) {
    std::optional<std::size_t> next = skip_line(text, pos);
    while (next && *next < text.size() && text[*next] == '#')
        next = skip_line(text, *next);
    return next;
}

// One of the dimensions, scanned as scanf's %d scans it: white space, an optional sign, digits.
// Nothing where there is no digit or the value does not fit in 32 bits.
std::optional<std::int32_t> scan_dimension(std::string_view text, std::size_t& pos) {
    const std::uint64_t magnitude_limit = std::uint64_t{INT32_MAX} + 1;
    const number n = scan_number(text, skip_while(text, pos, is_space), magnitude_limit);
    if (!n.value || *n.value > magnitude_limit || (!n.negative && *n.value > INT32_MAX))
        return std::nullopt;
    pos = n.end;
    return static_cast<std::int32_t>(n.negative ? -static_cast<std::int64_t>(*n.value)
                                                : static_cast<std::int64_t>(*n.value));
}

// The maxval, where the maxval line at pos is blanks, a number from 1 to 65535 in digits alone,
// blanks and the line end (a line feed, or a carriage return and a line feed). Anything else on
// it, a comment or the first raster bytes of a header that held its maxval elsewhere, would
// otherwise be skipped with the line and lost from the raster.
std::optional<std::uint32_t> maxval_line(std::string_view text, std::size_t pos) {
    const number n = scan_number(text, skip_while(text, pos, is_blank), max_maxval);
    if (n.signed_ || !n.value || *n.value == 0 || *n.value > max_maxval)
        return std::nullopt;
    pos = skip_while(text, n.end, is_blank);
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos == text.size() || text[pos] != '\n')
        return std::nullopt;
    return static_cast<std::uint32_t>(*n.value);
}

// Whether "P5" is followed on its line by Netpbm's white space and a digit: a header that begins
// its numbers there is Netpbm's, and the line rule, which would look for them on the next lines,
// that is in the raster, does not take it.
bool has_number_after_magic(std::string_view text) {
    const std::size_t pos =
        skip_while(text, 2, [](char c) { return c != '\n' && is_netpbm_space(c); });
    return pos > 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

// After white space or a comment, the digits of a number of a Netpbm header.
std::optional<std::uint64_t> netpbm_number(std::string_view text, std::size_t& pos,
                                           std::uint64_t limit) {
    const std::size_t start = skip_netpbm_space(text, pos);
    if (start == pos)
        return std::nullopt;
    const number n = scan_number(text, start, limit);
    if (n.signed_ || !n.value)
        return std::nullopt;
    pos = n.end;
    return n.value;
}

// The pamdepth mapping of a sample to 0-255: the nearest value, halves rounded up.
unsigned char scaled(std::uint32_t sample, std::uint32_t maxval) {
    return static_cast<unsigned char>((sample * byte_maxval + maxval / 2) / maxval);
}

error sample_above_maxval(std::string_view path, std::int64_t index, std::uint32_t maxval) {
    return file_error(path, "has sample number " + std::to_string(index + 1) +
                                " above its maxval " + std::to_string(maxval));
}

// How the decoded samples are kept: a byte each as they are, mapped to 0-255, or, for packing,
// two bytes each as a two-byte raster holds them.
enum class store { bytes, scaled, two_bytes };

unsigned char stored_byte(std::uint32_t sample, std::uint32_t maxval, store how) {
    return how == store::scaled ? scaled(sample, maxval) : static_cast<unsigned char>(sample);
}

// The samples of a "P5" raster checked against the maxval and, but for two_bytes, decoded in
// place: the sample at index i written to byte i of the raster, which no sample after it is read
// from. Two-byte samples stay as they are.
void decode_binary(unsigned char* raster, std::int64_t samples, const pgm_header& header, store how,
                   std::string_view path) {
    const std::uint32_t maxval = header.maxval;
    const bool two_bytes = maxval > byte_maxval;
    // No byte is above 255, and stored as a byte it stays as it is.
    if (maxval == byte_maxval && how == store::bytes)
        return;
    for (std::int64_t i = 0; i < samples; ++i) {
        const std::uint32_t sample =
            two_bytes ? std::uint32_t{raster[2 * i]} << 8 | raster[2 * i + 1] : raster[i];
        if (sample > maxval)
            throw sample_above_maxval(path, i, maxval);
        if (how != store::two_bytes)
            raster[i] = stored_byte(sample, maxval, how);
    }
}

// The samples of a "P2" file: decimal numbers, each after white space and comments, written as
// bytes (two each with two_bytes) from the raster's start on. A number takes at least two bytes
// of text with the space before it, so the bytes written never overtake the text still to be
// read.
void decode_plain(unsigned char* bytes, std::string_view text, std::int64_t samples,
                  const pgm_header& header, store how, std::string_view path) {
    std::size_t pos = header.raster;
    for (std::int64_t i = 0; i < samples; ++i) {
        pos = skip_netpbm_space(text, pos);
        if (pos == text.size())
            throw file_error(path, "is truncated: its raster has " + std::to_string(i) +
                                       " samples and needs " + std::to_string(samples));
        const auto sample = leading_decimal(text.substr(pos), header.maxval);
        if (!sample)
            throw file_error(path, "has a non-digit where sample number " + std::to_string(i + 1) +
                                       " should be");
        if (sample->value > header.maxval)
            throw sample_above_maxval(path, i, header.maxval);
        const auto value = static_cast<std::uint32_t>(sample->value);
        unsigned char* out = bytes + header.raster;
        if (how == store::two_bytes) {
            out[2 * i] = static_cast<unsigned char>(value >> 8);
            out[2 * i + 1] = static_cast<unsigned char>(value);
        } else {
            out[i] = stored_byte(value, header.maxval, how);
        }
        pos += sample->length;
    }
}

} // namespace

std::optional<pgm_header> line_rule_header(std::string_view file) {
    if (file.size() < min_binary_length || !file.starts_with("P5") || has_number_after_magic(file))
        return std::nullopt;
    pgm_header header;
    std::optional<std::size_t> pos = skip_header_line(file, 0);
    if (!pos)
        return std::nullopt;
    const auto width = scan_dimension(file, *pos);
    const auto height = width ? scan_dimension(file, *pos) : std::nullopt;
    if (!height)
        return std::nullopt;
    header.width = *width;
    header.height = *height;
    // A further number on the dimension line is a maxval there: the line taken for the maxval
    // line would be the raster's first bytes.
    if (scan_number(file, skip_while(file, *pos, is_space_within_line), 0).value)
        return std::nullopt;
    // The rest of the dimension line is skipped from where the height ended, so dimensions split
    // over two lines still leave the maxval line to be skipped next.
    pos = skip_header_line(file, *pos);
    if (!pos)
        return std::nullopt;
    const std::size_t maxval_at = *pos;
    // No comment lines are looked for after the maxval line: a raster may begin with 0x23.
    pos = skip_line(file, maxval_at);
    if (!pos)
        return std::nullopt;
    header.raster = *pos;

    const std::int64_t samples = std::int64_t{header.width} * header.height;
    if (header.width <= 0 || header.height <= 0 || samples > INT32_MAX)
        return std::nullopt;
    const auto maxval = maxval_line(file, maxval_at);
    if (!maxval)
        return std::nullopt;
    header.maxval = *maxval;
    return header;
}

std::optional<pgm_header> netpbm_header(std::string_view file) {
    if (!(file.starts_with("P5") && file.size() >= min_binary_length) && !file.starts_with("P2"))
        return std::nullopt;
    pgm_header header;
    header.plain = file[1] == '2';
    std::size_t pos = 2;
    const auto width = netpbm_number(file, pos, INT32_MAX);
    const auto height = width ? netpbm_number(file, pos, INT32_MAX) : std::nullopt;
    const auto maxval = height ? netpbm_number(file, pos, max_maxval) : std::nullopt;
    if (!maxval)
        return std::nullopt;
    // INT32_MAX + 1, for a larger number, is no dimension either.
    header.width = *width > INT32_MAX ? 0 : static_cast<std::int32_t>(*width);
    header.height = *height > INT32_MAX ? 0 : static_cast<std::int32_t>(*height);
    header.maxval = static_cast<std::uint32_t>(*maxval);
    // Netpbm takes the one byte after the maxval as white space, whatever it is. Only a line
    // feed there ends the maxval line of the line rule too; after a blank, a carriage return or
    // a comment the line rule would read the raster elsewhere.
    if (header.plain) {
        header.raster = pos;
    } else if (pos < file.size() && file[pos] == '\n') {
        header.raster = pos + 1;
    } else {
        return std::nullopt;
    }
    return header;
}

bool begins_like_pgm(std::string_view head) {
    return head.starts_with("P5") || head.starts_with("P2");
}

pgm_image parse_pgm(file_contents file, std::string_view path, read_options options) {
    if (begins_like_pbm(std::string_view(
            reinterpret_cast<const char*>(file.bytes.get()),
            std::min<std::size_t>(static_cast<std::size_t>(file.length), pgm_head_length))))
        return parse_pbm(std::move(file), path, options.scale && !options.exact);
    pgm_image image;
    image.bytes = std::move(file.bytes);
    image.length = file.length;
    const std::string_view text(reinterpret_cast<const char*>(image.bytes.get()),
                                static_cast<std::size_t>(image.length));

    const std::string_view head = text.substr(0, pgm_head_length);
    if (!begins_like_pgm(head))
        throw not_a_pgm(path);
    std::optional<pgm_header> header = line_rule_header(text);
    const bool netpbm = !header;
    if (netpbm)
        header = netpbm_header(text);
    const std::int64_t samples = header ? std::int64_t{header->width} * header->height : 0;
    if (!header || header->width <= 0 || header->height <= 0 || samples > INT32_MAX)
        throw not_a_pgm(path);
    image.width = header->width;
    image.height = header->height;
    image.raster_offset = static_cast<std::int32_t>(header->raster);

    // Packing maps the samples itself, from their own depth.
    const bool scale = options.scale && !options.exact;
    if (header->maxval == 0 || header->maxval > max_maxval)
        throw not_a_pgm(path);
    if (header->maxval > byte_maxval && !scale && !options.exact)
        throw file_error(path, header->plain ? "has maxval " + std::to_string(header->maxval) +
                                                   ", above 255; --scale or --bits N maps it down"
                                             : "has two-byte samples; --scale or --bits N maps "
                                               "them down");
    const store how = scale                                           ? store::scaled
                      : options.exact && header->maxval > byte_maxval ? store::two_bytes
                                                                      : store::bytes;
    image.maxval = scale ? byte_maxval : header->maxval;
    if (header->plain) {
        decode_plain(image.bytes.get(), text, samples, *header, how, path);
        image.kind = how == store::two_bytes ? raster_kind::two_byte_kept : raster_kind::plain;
        return image;
    }
    const std::int64_t needed = header->maxval > byte_maxval ? 2 * samples : samples;
    const std::int64_t available = image.length - image.raster_offset;
    if (available < needed)
        throw file_error(path, "is truncated: its raster has " + std::to_string(available) +
                                   " bytes and needs " + std::to_string(needed));
    // The line rule's files are embedded as they stand, as they always were, unless every sample
    // is to be checked.
    if (scale || options.exact || options.checked || (netpbm && header->maxval < byte_maxval))
        decode_binary(image.bytes.get() + image.raster_offset, samples, *header, how, path);
    if (scale)
        image.kind = header->maxval > byte_maxval ? raster_kind::two_byte : raster_kind::scaled;
    else if (how == store::two_bytes)
        image.kind = raster_kind::two_byte_kept;
    return image;
}

} // namespace pgmembed
