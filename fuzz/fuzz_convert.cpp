// Reads arbitrary bytes as a PGM or PBM file and, where they are accepted, checks the raster
// against the file's samples, then generates the C source in memory, in each form, and checks it
// against the raster. A first byte 'S' reads the rest of the input with --scale. A first byte 'B'
// packs it: the next byte chooses --bits (1, 2, 4, 8 by its two low bits; none with 0x20),
// --lsb-first (0x04),
// --pages (0x08) and --invert (0x10, or 0x20), as far as they go together, and every packed byte is
// checked against the test's own packing of the file's samples.
#include "csource_writer.hpp"
#include "error.hpp"
#include "packing.hpp"
#include "pgm_reader.hpp"
#include "string_sink.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    std::abort();
}

// Checks that text holds, from pos on, one escape (prefix and two hexadecimal digits) for each
// byte of raster, in order, each after its separator: first before the first, line between lines
// of per_line, and between within a line. Returns where the last one ends.
std::size_t check_samples(const std::string& text, std::size_t pos,
                          std::span<const unsigned char> raster, std::size_t per_line,
                          const char* first, const char* line, const char* between,
                          const char* prefix) {
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const char* expected_before = i == 0 ? first : i % per_line == 0 ? line : between;
        const std::size_t n = std::strlen(expected_before);
        const std::size_t p = std::strlen(prefix);
        if (text.compare(pos, n, expected_before) != 0 || text.compare(pos + n, p, prefix) != 0)
            std::abort();
        pos += n + p;
        if (hex_digit(text[pos]) * 16 + hex_digit(text[pos + 1]) != raster[i])
            std::abort();
        pos += 2;
    }
    return pos;
}

[[noreturn]] void fail(const char* what, std::size_t index, unsigned embedded, unsigned expected) {
    std::fprintf(stderr, "fuzz_convert: %s: sample %zu is embedded as %u, expected %u\n", what,
                 index, embedded, expected);
    std::abort();
}

// A sample of 0-maxval on 0-255: the nearest value to sample * 255 / maxval, a half rounded up.
unsigned to_byte(std::uint32_t sample, std::uint32_t maxval) {
    const std::uint32_t product = sample * 255;
    const std::uint32_t remainder = product % maxval;
    return product / maxval + (2 * remainder >= maxval ? 1 : 0);
}

// The maxval of an accepted file, read back from the bytes before its samples: the digits that
// end right before a "P2" file's sample text, or before the line end (blanks, an optional
// carriage return, a line feed) that ends a "P5" file's maxval line.
std::uint32_t maxval_before(std::string_view file, std::size_t raster, bool plain) {
    std::size_t end = raster;
    if (!plain) {
        if (end == 0 || file[end - 1] != '\n')
            std::abort();
        --end;
        if (end > 0 && file[end - 1] == '\r')
            --end;
        while (end > 0 && (file[end - 1] == ' ' || file[end - 1] == '\t'))
            --end;
    }
    std::size_t begin = end;
    while (begin > 0 && file[begin - 1] >= '0' && file[begin - 1] <= '9')
        --begin;
    std::uint32_t maxval = 0;
    for (std::size_t i = begin; i < end; ++i) {
        maxval = maxval * 10 + static_cast<std::uint32_t>(file[i] - '0');
        if (maxval > 65535)
            std::abort();
    }
    if (maxval == 0)
        std::abort();
    return maxval;
}

// The samples of a "P2" file from raster on: decimal numbers, each after white space (blank,
// tab, carriage return, line feed) and comments ("#" to a line feed or a carriage return).
// Nothing where the text does not hold them all, or one is above maxval.
std::optional<std::vector<std::uint32_t>> plain_samples(std::string_view file, std::size_t pos,
                                                        std::size_t count, std::uint32_t maxval) {
    std::vector<std::uint32_t> samples;
    while (samples.size() < count) {
        while (pos < file.size()) {
            const char c = file[pos];
            if (c == '#') {
                while (pos < file.size() && file[pos] != '\n' && file[pos] != '\r')
                    ++pos;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos;
            } else {
                break;
            }
        }
        if (pos == file.size() || file[pos] < '0' || file[pos] > '9')
            return std::nullopt;
        std::uint32_t value = 0;
        for (; pos < file.size() && file[pos] >= '0' && file[pos] <= '9'; ++pos) {
            value = value * 10 + static_cast<std::uint32_t>(file[pos] - '0');
            if (value > maxval)
                return std::nullopt;
        }
        samples.push_back(value);
    }
    return samples;
}

// Checks every raster byte against the file's own samples: those of a "P5" file one or two bytes
// each (big-endian), those of a "P2" file in decimal; with scale, mapped to 0-255.
void check_raster(std::string_view file, const pgmembed::pgm_image& image, bool scale) {
    const bool plain = file[1] == '2';
    const auto offset = static_cast<std::size_t>(image.raster_offset);
    const std::uint32_t maxval = maxval_before(file, offset, plain);
    if (!scale && maxval > 255)
        fail("a maxval above 255 taken without --scale", 0, 0, maxval);
    const auto raster = image.raster();
    std::vector<std::uint32_t> samples;
    if (plain) {
        auto decoded = plain_samples(file, offset, raster.size(), maxval);
        if (!decoded)
            fail("a P2 file with too few samples, or one above its maxval, taken", 0, 0, 0);
        samples = std::move(*decoded);
    } else {
        const std::size_t width = maxval > 255 ? 2 : 1;
        if (file.size() - offset < width * raster.size())
            std::abort();
        for (std::size_t i = 0; i < raster.size(); ++i) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(file.data()) + offset + width * i;
            samples.push_back(width == 2 ? std::uint32_t{p[0]} * 256 + p[1] : p[0]);
        }
    }
    for (std::size_t i = 0; i < raster.size(); ++i) {
        // A "P5" file read without --scale is embedded as it stands, a sample above its maxval
        // included.
        if (samples[i] > maxval && (scale || plain))
            fail("a sample above its maxval taken", i, raster[i], maxval);
        const unsigned expected = scale ? to_byte(samples[i], maxval) : samples[i];
        if (raster[i] != expected)
            fail(scale ? "scaled" : "unscaled", i, raster[i], expected);
    }
}

// The pixels of an accepted PBM file, read here on their own: "P4" or "P1", the width and the
// height in digits after white space and comments, then for "P4" one byte (a '#' there a comment
// to a CR or LF) and the rows, padded to bytes, or for "P1" '0' and '1' after white space and
// comments. White (PBM's 0) is 1.
std::vector<std::uint32_t> pbm_pixels(std::string_view file, std::int32_t width,
                                      std::int32_t height) {
    std::size_t pos = 2;
    const auto skip = [&] {
        const std::size_t start = pos;
        while (pos < file.size()) {
            if (file[pos] == '#') {
                while (pos < file.size() && file[pos] != '\n' && file[pos] != '\r')
                    ++pos;
            } else if (file[pos] == ' ' || file[pos] == '\t' || file[pos] == '\n' ||
                       file[pos] == '\r') {
                ++pos;
            } else {
                break;
            }
        }
        return pos > start;
    };
    const auto number = [&] {
        if (!skip())
            std::abort();
        std::uint64_t value = 0;
        for (; pos < file.size() && file[pos] >= '0' && file[pos] <= '9'; ++pos)
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(file[pos] - '0'),
                                            std::uint64_t{1} << 40);
        return value;
    };
    if (number() != static_cast<std::uint64_t>(width) ||
        number() != static_cast<std::uint64_t>(height))
        fail("a PBM's dimensions read otherwise", 0, 0, 0);
    const auto w = static_cast<std::size_t>(width);
    const std::size_t count = w * static_cast<std::size_t>(height);
    std::vector<std::uint32_t> pixels;
    if (file[1] == '1') {
        while (pixels.size() < count) {
            skip();
            if (pos == file.size() || (file[pos] != '0' && file[pos] != '1'))
                fail("a P1 file with too few pixels taken", pixels.size(), 0, 0);
            pixels.push_back(file[pos++] == '0');
        }
        return pixels;
    }
    if (pos < file.size() && file[pos] == '#')
        while (pos < file.size() && file[pos] != '\n' && file[pos] != '\r')
            ++pos;
    ++pos;
    const std::size_t stride = (w + 7) / 8;
    if (pos > file.size() || file.size() - pos < stride * static_cast<std::size_t>(height))
        fail("a P4 file with too short a raster taken", 0, 0, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(file[pos + i / w * stride + i % w / 8]);
        pixels.push_back(((byte >> (7 - i % w % 8)) & 1) == 0);
    }
    return pixels;
}

// The samples of an accepted PGM file as the file holds them, and their maxval.
std::vector<std::uint32_t> pgm_samples(std::string_view file, const pgmembed::pgm_image& image,
                                       std::uint32_t& maxval) {
    const bool plain = file[1] == '2';
    const auto offset = static_cast<std::size_t>(image.raster_offset);
    maxval = maxval_before(file, offset, plain);
    const std::size_t count = image.raster().size();
    if (plain) {
        auto decoded = plain_samples(file, offset, count, maxval);
        if (!decoded)
            fail("a P2 file with too few samples, or one above its maxval, taken", 0, 0, 0);
        return std::move(*decoded);
    }
    const std::size_t width = maxval > 255 ? 2 : 1;
    if (file.size() - offset < width * count)
        std::abort();
    std::vector<std::uint32_t> samples;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + offset + width * i;
        samples.push_back(width == 2 ? std::uint32_t{p[0]} * 256 + p[1] : p[0]);
    }
    return samples;
}

// The packed array of the samples, made here the long way: each value the nearest to
// sample * (2^bits - 1) / maxval, a half rounded up, inverted if asked, put at its pixel's bits.
std::vector<unsigned char> packed_the_long_way(const std::vector<std::uint32_t>& samples,
                                               std::uint32_t maxval, std::size_t width,
                                               std::size_t height,
                                               const pgmembed::packing_options& o) {
    const unsigned bits = o.bits == 0 ? 8 : o.bits;
    const std::uint32_t top = o.bits == 0 ? maxval : (1u << bits) - 1;
    const std::size_t stride = o.pages ? width : (width * bits + 7) / 8;
    const std::size_t rows = o.pages ? (height + 7) / 8 : height;
    std::vector<unsigned char> out(stride * rows);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t s = samples[y * width + x];
            if (s > maxval)
                fail("a sample above its maxval packed", y * width + x, s, maxval);
            std::uint32_t v = s;
            if (o.bits != 0) {
                const std::uint32_t product = s * top;
                v = product / maxval + (2 * (product % maxval) >= maxval ? 1 : 0);
            }
            if (o.invert)
                v = top - v;
            if (o.pages) {
                out[y / 8 * stride + x] |= static_cast<unsigned char>(v << (y % 8));
            } else {
                const std::size_t bit = x * bits;
                const unsigned shift = o.lsb_first ? bit % 8 : 8 - bits - bit % 8;
                out[y * stride + bit / 8] |= static_cast<unsigned char>(v << shift);
            }
        }
    return out;
}

// The packing that the option byte asks for, as far as its options go together.
pgmembed::packing_options packing_of(unsigned char o) {
    pgmembed::packing_options p;
    static constexpr unsigned depths[] = {1, 2, 4, 8};
    p.bits = (o & 0x20) != 0 ? 0 : depths[o & 3];
    p.pages = (o & 0x08) != 0 && p.bits == 1;
    p.lsb_first = (o & 0x04) != 0 && p.bits != 0 && p.bits != 8 && !p.pages;
    p.invert = (o & 0x30) != 0;
    return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool scale = size > 0 && data[0] == 'S';
    const bool packs = size > 1 && data[0] == 'B';
    const pgmembed::packing_options packing = packing_of(packs ? data[1] : 0);
    if (scale || packs) {
        data += 1 + packs;
        size -= 1 + packs;
    }
    pgmembed::read_options reading{scale};
    if (packs) {
        reading.exact = packing.bits != 0;
        reading.checked = packing.invert;
    }
    if (size > INT32_MAX)
        return 0;
    // A block of exactly the input's size, with no terminating zero, so that any read past the
    // end is caught.
    pgmembed::byte_buffer bytes(static_cast<unsigned char*>(std::malloc(size ? size : 1)));
    if (size)
        std::memcpy(bytes.get(), data, size);
    pgmembed::pgm_image image;
    try {
        image = pgmembed::parse_pgm({std::move(bytes), static_cast<std::int32_t>(size)}, "fuzz.pgm",
                                    reading);
    } catch (const pgmembed::error&) {
        return 0;
    }
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const bool pbm = file[1] == '4' || file[1] == '1';
    if (image.raster_offset < 0 || (image.raster_offset == 0) != pbm || image.width <= 0 ||
        image.height <= 0 ||
        std::int64_t{image.raster_offset} + std::int64_t{image.width} * image.height > image.length)
        std::abort();
    // The bytes the array must hold: the raster as read, or as packed here.
    std::vector<unsigned char> expected;
    std::optional<pgmembed::packed_array> packed;
    std::uint32_t maxval = 1;
    const std::vector<std::uint32_t> samples =
        pbm ? pbm_pixels(file, image.width, image.height) : pgm_samples(file, image, maxval);
    if (packs && pgmembed::repacks(packing)) {
        expected = packed_the_long_way(samples, maxval, static_cast<std::size_t>(image.width),
                                       static_cast<std::size_t>(image.height), packing);
        packed =
            pgmembed::pack({image.samples(), image.maxval, image.width, image.height}, packing);
        const auto bytes = packed->contents();
        if (bytes.size() != expected.size())
            fail("a packed array of another size", 0, static_cast<unsigned>(bytes.size()),
                 static_cast<unsigned>(expected.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != expected[i])
                fail("packed byte", i, bytes[i], expected[i]);
    } else if (pbm) {
        for (const std::uint32_t pixel : samples)
            expected.push_back(static_cast<unsigned char>(scale ? pixel * 255 : pixel));
        const auto raster = image.raster();
        for (std::size_t i = 0; i < raster.size(); ++i)
            if (raster[i] != expected[i])
                fail("a PBM pixel", i, raster[i], expected[i]);
    } else {
        check_raster(file, image, scale);
        const auto raster = image.raster();
        expected.assign(raster.begin(), raster.end());
    }
    const pgmembed::csource_image embedded =
        packed ? pgmembed::csource_image(image.width, image.height, *packed)
               : pgmembed::csource_image(image);

    pgmembed::string_sink sink;
    pgmembed::csource("fuzz.c", "fuzz.pgm", embedded).write(sink);
    const std::string& text = sink.text;
    const std::string open = "] = {\n";
    const std::string close = "\n};\n\nstruct pgmdata fuzzpgm = {\n";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.rfind(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin + open.size())
        std::abort();

    // Exactly one "0x??" for each byte of the array, in order, eight to a line.
    const std::span<const unsigned char> raster = expected;
    std::size_t pos =
        check_samples(text, begin + open.size(), raster, 8, "\t", ",\n\t", ", ", "0x");
    if (pos != end || !text.ends_with("\tfuzzdata\n};\n"))
        std::abort();
    // The header declares the array with the size the C file defines it with.
    const std::string declared = "unsigned char fuzzdata[" + std::to_string(raster.size()) + "]";
    if (text.find(declared + " = {\n") == std::string::npos ||
        pgmembed::csource("fuzz.c", "fuzz.pgm", embedded)
                .header("fuzz.h")
                .find("extern " + declared + ";\n") == std::string::npos)
        std::abort();

    // The --strings form: one \x?? for each raster byte, in order, 32 to a line, the last one
    // ended by the declaration's ";".
    pgmembed::csource_options strings;
    strings.form = pgmembed::output_form::strings;
    pgmembed::string_sink string_sink;
    pgmembed::csource("fuzz.c", "fuzz.pgm", embedded, strings).write(string_sink);
    const std::string& form = string_sink.text;
    const std::string head = declared + " =\n";
    pos = form.find(head);
    if (pos == std::string::npos)
        std::abort();
    pos = check_samples(form, pos + head.size(), raster, 32, "\t\"", "\"\n\t\"", "", "\\x");
    if (form.compare(pos, 3, "\";\n") != 0 || !form.ends_with("\tfuzzdata\n};\n\n#endif\n"))
        std::abort();

    // The --cxx-strings form: one \\x?? for each raster byte, in order, 256 to an assembler line.
    pgmembed::csource_options cxx;
    cxx.form = pgmembed::output_form::cxx_strings;
    pgmembed::string_sink cxx_sink;
    pgmembed::csource("fuzz.cpp", "fuzz.pgm", embedded, cxx).write(cxx_sink);
    const std::string& lines = cxx_sink.text;
    const std::string before = "without --cxx-strings\"\n#endif\n";
    pos = lines.find(before);
    if (pos == std::string::npos)
        std::abort();
    pos = check_samples(lines, pos + before.size(), raster, 256, "\t\"\\t.ascii \\\"",
                        "\\\"\\n\"\n\t\"\\t.ascii \\\"", "", "\\\\x");
    const std::string after = "\\\"\\n\"\n#if (defined(_WIN32)";
    if (lines.compare(pos, after.size(), after) != 0 ||
        !lines.ends_with("\tfuzzdata\n};\n\n#endif\n"))
        std::abort();
    return 0;
}
