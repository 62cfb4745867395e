// Reads arbitrary bytes as a PGM file and, where they are accepted, checks the raster against the
// file's samples, then generates the C source in memory, in each form, and checks it against the
// raster. A first byte 'S' reads the rest of the input with --scale.
#include "csource_writer.hpp"
#include "error.hpp"
#include "pgm_reader.hpp"
#include "string_sink.hpp"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool scale = size > 0 && data[0] == 'S';
    if (scale) {
        ++data;
        --size;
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
                                    pgmembed::read_options{scale});
    } catch (const pgmembed::error&) {
        return 0;
    }
    if (image.raster_offset <= 0 || image.width <= 0 || image.height <= 0 ||
        std::int64_t{image.raster_offset} + std::int64_t{image.width} * image.height > image.length)
        std::abort();
    check_raster({reinterpret_cast<const char*>(data), size}, image, scale);

    pgmembed::string_sink sink;
    pgmembed::csource("fuzz.c", "fuzz.pgm", image).write(sink);
    const std::string& text = sink.text;
    const std::string open = "] = {\n";
    const std::string close = "\n};\n\nstruct pgmdata fuzzpgm = {\n";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.rfind(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin + open.size())
        std::abort();

    // Exactly one "0x??" for each raster byte, in order, eight to a line.
    const auto raster = image.raster();
    std::size_t pos =
        check_samples(text, begin + open.size(), raster, 8, "\t", ",\n\t", ", ", "0x");
    if (pos != end || !text.ends_with("\tfuzzdata\n};\n"))
        std::abort();
    // The header declares the array with the size the C file defines it with.
    const std::string declared = "unsigned char fuzzdata[" + std::to_string(raster.size()) + "]";
    if (text.find(declared + " = {\n") == std::string::npos ||
        pgmembed::csource("fuzz.c", "fuzz.pgm", image)
                .header("fuzz.h")
                .find("extern " + declared + ";\n") == std::string::npos)
        std::abort();

    // The --strings form: one \x?? for each raster byte, in order, 32 to a line, the last one
    // ended by the declaration's ";".
    pgmembed::csource_options strings;
    strings.form = pgmembed::output_form::strings;
    pgmembed::string_sink string_sink;
    pgmembed::csource("fuzz.c", "fuzz.pgm", image, strings).write(string_sink);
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
    pgmembed::csource("fuzz.cpp", "fuzz.pgm", image, cxx).write(cxx_sink);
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
