// Reads arbitrary bytes as a PGM file and, where they are accepted, generates the C source in
// memory, in each form, and checks it against the raster.
#include "csource_writer.hpp"
#include "error.hpp"
#include "pgm_reader.hpp"
#include "string_sink.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > INT32_MAX)
        return 0;
    // A block of exactly the input's size, with no terminating zero, so that any read past the
    // end is caught.
    pgmembed::byte_buffer bytes(static_cast<unsigned char*>(std::malloc(size ? size : 1)));
    if (size)
        std::memcpy(bytes.get(), data, size);
    pgmembed::pgm_image image;
    try {
        image =
            pgmembed::parse_pgm({std::move(bytes), static_cast<std::int32_t>(size)}, "fuzz.pgm");
    } catch (const pgmembed::error&) {
        return 0;
    }
    if (image.raster_offset <= 0 || image.width <= 0 || image.height <= 0 ||
        std::int64_t{image.raster_offset} + std::int64_t{image.width} * image.height > image.length)
        std::abort();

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
    strings.strings = true;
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
    cxx.cxx_strings = true;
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
