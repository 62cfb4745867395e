#include "pbm_reader.hpp"

#include "decimal.hpp"
#include "error.hpp"
#include "netpbm_text.hpp"
#include "pgm_reader.hpp"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace pgmembed {
namespace {

error file_error(std::string_view path, const std::string& what) {
    return error("file \"" + std::string(path) + "\" " + what);
}

// A dimension: decimal digits after white space or comments, at least one of them.
std::optional<std::int32_t> dimension(std::string_view text, std::size_t& pos) {
    const std::size_t start = skip_netpbm_space(text, pos);
    if (start == pos)
        return std::nullopt;
    const auto digits = leading_decimal(text.substr(start), INT32_MAX);
    if (!digits || digits->value == 0 || digits->value > INT32_MAX)
        return std::nullopt;
    pos = start + digits->length;
    return static_cast<std::int32_t>(digits->value);
}

// A "P1" raster: '0' and '1' characters, with or without white space or comments between them,
// each written as its pixel's byte from the file's first byte on, which never overtakes the text
// still to be read.
void decode_plain(unsigned char* bytes, std::string_view text, std::size_t pos, std::int64_t pixels,
                  std::string_view path) {
    for (std::int64_t i = 0; i < pixels; ++i) {
        pos = skip_netpbm_space(text, pos);
        if (pos == text.size())
            throw file_error(path, "is truncated: its raster has " + std::to_string(i) +
                                       " samples and needs " + std::to_string(pixels));
        if (text[pos] != '0' && text[pos] != '1')
            throw file_error(path, "has no 0 or 1 where pixel number " + std::to_string(i + 1) +
                                       " should be");
        bytes[i] = text[pos++] == '0';
    }
}

// The pixels of a "P4" raster, which begins one byte after the height, a byte each.
byte_buffer unpacked_raster(const unsigned char* file, std::string_view text, std::size_t pos,
                            std::int32_t width, std::int32_t height, std::string_view path) {
    // One byte after the height, whatever it is, as Netpbm takes it; a '#' there begins a comment
    // that the next line feed or carriage return ends.
    if (pos < text.size() && text[pos] == '#')
        while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
            ++pos;
    pos = std::min(pos + 1, text.size());
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    const std::int64_t needed = static_cast<std::int64_t>(stride) * height;
    const auto available = static_cast<std::int64_t>(text.size() - pos);
    if (available < needed)
        throw file_error(path, "is truncated: its raster has " + std::to_string(available) +
                                   " bytes and needs " + std::to_string(needed));
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t size = w * static_cast<std::size_t>(height);
    byte_buffer pixels(static_cast<unsigned char*>(std::malloc(size)));
    if (!pixels)
        throw out_of_memory(size);
    // The padding bits of each row, whatever they are, are not pixels.
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const unsigned char* row = file + pos + y * stride;
        unsigned char* out = pixels.get() + y * w;
        for (std::size_t x = 0; x < w; ++x)
            out[x] = ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
    }
    return pixels;
}

} // namespace

bool begins_like_pbm(std::string_view head) {
    return head.starts_with("P4") || head.starts_with("P1");
}

pgm_image parse_pbm(file_contents file, std::string_view path, bool scale) {
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.get()),
                                static_cast<std::size_t>(file.length));
    if (!begins_like_pbm(text.substr(0, 2)))
        throw file_error(path, "is not a pgm");
    std::size_t pos = 2;
    const auto width = dimension(text, pos);
    const auto height = width ? dimension(text, pos) : std::nullopt;
    const std::int64_t pixels = height ? std::int64_t{*width} * *height : 0;
    if (!height || pixels > INT32_MAX)
        throw file_error(path, "is not a pgm");
    pgm_image image;
    image.width = *width;
    image.height = *height;
    image.maxval = 1;
    image.kind = raster_kind::pbm;
    if (text[1] == '1') {
        decode_plain(file.bytes.get(), text, pos, pixels, path);
        image.bytes = std::move(file.bytes);
        image.length = static_cast<std::int32_t>(pixels);
    } else {
        image.bytes = unpacked_raster(file.bytes.get(), text, pos, *width, *height, path);
        image.length = static_cast<std::int32_t>(pixels);
    }
    if (scale) {
        for (std::int32_t i = 0; i < image.length; ++i)
            image.bytes[static_cast<std::size_t>(i)] *= byte_maxval;
        image.maxval = byte_maxval;
    }
    return image;
}

} // namespace pgmembed
