#include "error.hpp"
#include "pbm_reader.hpp"
#include "pgm_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pgmembed {
namespace {

// Reads a file from bytes in a heap block of exactly their size, with no terminating zero.
pgm_image read(std::string_view file, read_options options = {}) {
    byte_buffer bytes(static_cast<unsigned char*>(std::malloc(file.size() + !file.size())));
    std::memcpy(bytes.get(), file.data(), file.size());
    return parse_pgm({std::move(bytes), static_cast<std::int32_t>(file.size())}, "in.pgm", options);
}

std::string raster_of(const pgm_image& image) {
    const auto bytes = image.raster();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The message that reading file fails with, or "accepted".
std::string failure(std::string_view file, read_options options = {}) {
    try {
        read(file, options);
    } catch (const error& e) {
        return e.what();
    }
    return "accepted";
}

// A file and the message, after file "in.pgm", that reading it fails with.
struct refusal {
    std::string_view file, message;
};

void expect_refusals(std::span<const refusal> cases, read_options options = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        EXPECT_EQ(failure(c.file, options), "file \"in.pgm\" " + std::string(c.message));
    }
}

enum class rule { line, netpbm };

struct header_case {
    std::string_view name;
    std::string_view file;
    std::int32_t width, height, raster_offset;
    rule by = rule::line;
};

using namespace std::string_view_literals;

const header_case accepted[] = {
    {"plain", "P5\n3 2\n255\nabcdef", 3, 2, 11},
    {"smallest: 12 bytes, one raster byte", "P5\n1 1\n255\nx", 1, 1, 11},
    {"rest of the magic line ignored", "P5 junk\n2 2\n255\nabcd", 2, 2, 16},
    {"a comment on the magic line", "P5 # 3 3 by hand\n2 1\n255\nab", 2, 1, 25},
    {"a sign on the magic line", "P5 +3\n2 1\n255\nab", 2, 1, 14},
    {"no blank after the magic number", "P5#by hand\n2 2\n255\nabcd", 2, 2, 19},
    {"comments after the magic line", "P5\n# one\n#two\n2 1\n255\nab", 2, 1, 22},
    {"comments after the dimension line", "P5\n2 1\n# one\n# two\n255\nab", 2, 1, 23},
    {"'#' after the dimensions begins no comment", "P5\n2 1 # c\n255\nab", 2, 1, 15},
    {"raster beginning with '#'", "P5\n2 1\n255\n##", 2, 1, 11},
    {"raster of '#' and line feeds", "P5\n4 1\n255\n#\n#\n", 4, 1, 11},
    {"dimensions on two lines", "P5\n3\n2\n255\nabcdef", 3, 2, 11},
    {"empty line after the magic line", "P5\n\n3 2\n255\nabcdef", 3, 2, 12},
    {"all of scanf's white space", "P5\n\t3\v\f\r 2\n255\nabcdef", 3, 2, 15},
    {"no space between the dimensions", "P5\n+3+2\n255\nabcdef", 3, 2, 12},
    {"crlf line ends", "P5\r\n3 2\r\n255\r\nabcdef", 3, 2, 14},
    {"leading zeros", "P5\n0000000000000000000007 1\n255\nabcdefg", 7, 1, 32},
    {"zero byte in the raster", "P5\n1 2\n255\n\0\0"sv, 1, 2, 11},
    {"blanks around the maxval", "P5\n1 1\n \t255\t \nx", 1, 1, 15},
    {"blanks before a crlf maxval line end", "P5\n1 1\n255 \r\nx", 1, 1, 13},
    {"maxval 1", "P5\n1 3\n1\nxyz", 1, 3, 9},
    {"maxval with leading zeros", "P5\n1 1\n0000000000000000000000255\nx", 1, 1, 33},
    {"comment lines before the maxval line", "P5\n1 1\n#\n# 65535\n17\nx", 1, 1, 20},
    // Headers that the line rule refuses and Netpbm reads, with the maxval before a line feed.
    {"one line", "P5 3 2 255\nabcdef", 3, 2, 11, rule::netpbm},
    {"the maxval on the dimension line", "P5\n3 2 255\nabcdef", 3, 2, 11, rule::netpbm},
    {"a comment inside", "P5 3\n# c\n2 255\nabcdef", 3, 2, 15, rule::netpbm},
    {"comments anywhere before the maxval", "P5#a\n3#b\r2\t#c\n255\nabcdef", 3, 2, 18,
     rule::netpbm},
    {"a comment between the dimensions", "P5\n# c\n1\n# c\n1\n255\nx", 1, 1, 19, rule::netpbm},
    {"a zero byte in a comment", "P5\n1 1\n# comment\0\n255\nx"sv, 1, 1, 22, rule::netpbm},
    {"an empty line before the maxval", "P5\n1 1\n\n255\nA", 1, 1, 12, rule::netpbm},
    {"the raster after a line feed in it", "P5\n1 1 255\nxx\nrest", 1, 1, 11, rule::netpbm},
    {"the height's line holds the maxval", "P5\n3\n2 255\n17\nabcdef", 3, 2, 11, rule::netpbm},
    {"a raster beginning with '#'", "P5 2 1 255\n#b", 2, 1, 11, rule::netpbm},
    {"maxval 1 in 12 bytes", "P5 1 2 1\n\x01\x00\x01"sv, 1, 2, 9, rule::netpbm},
    // A number right after the magic: Netpbm's header, whatever the raster's first bytes look
    // like. The line rule would take the next lines, in the raster, for its header.
    {"a raster that begins like a header", "P5 9 1 255\n1 1\n255\nx", 9, 1, 11, rule::netpbm},
    {"a raster that begins like the last two lines", "P5 7 1 255\n1 1\n1\nab", 7, 1, 11,
     rule::netpbm},
    {"a raster that begins like a maxval line", "P5 3\n2\n255\n7\nabcd", 3, 2, 11, rule::netpbm},
    {"a raster that begins like dimensions and a maxval", "P5 4 2 255\n1 1\n9\nAB", 4, 2, 11,
     rule::netpbm},
    {"a carriage return before the width", "P5\r3 2 255\nabcdef", 3, 2, 11, rule::netpbm},
};

TEST(ReadPgm, AcceptsHeaders) {
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        const pgm_image image = read(c.file);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.raster_offset, c.raster_offset);
        EXPECT_EQ(image.length, static_cast<std::int32_t>(c.file.size()));
        EXPECT_EQ(line_rule_header(c.file).has_value(), c.by == rule::line);
    }
}

// A header with a number right after the magic is read as Netpbm reads it, and where that
// reading fails the file is refused: the line rule would find its header in the raster. Where
// the line rule accepts a header it reads the file, also where Netpbm would read it otherwise.
TEST(ReadPgm, ANumberAfterTheMagicMakesTheHeaderNetpbms) {
    // The line rule would read 1 x 1 and a raster of "x".
    const std::string_view file = "P5 9 1 255\n1 1\n255\nx";
    EXPECT_FALSE(line_rule_header(file));
    EXPECT_EQ(raster_of(read(file)), "1 1\n255\nx");
    const refusal cases[] = {
        // 1 x 3 of maxval 3, not 3 x 3.
        {"P5 1\n3 3\n255\nabcdefghi", "has sample number 1 above its maxval 3"},
        {"P5 1 made by hand\n3 3\n255\nabcdefghi", "is not a pgm"},
        {"P5 2 1 255\r\nAB", "is not a pgm"},
        {"P5\t2 1 255 \n2 1\n255\nAB", "is not a pgm"},
    };
    expect_refusals(cases);
    // Refused by the line rule as truncated, not read by Netpbm's rule as complete.
    EXPECT_EQ(failure("P5\n2 1\n255\na"),
              "file \"in.pgm\" is truncated: its raster has 1 bytes and needs 2");
}

// Samples of two bytes are told as such only where --scale reads the file: a maxval above
// 65535, or a maxval line that is not a number alone, is not a pgm with or without it.
TEST(ReadPgm, TheTwoByteMessageOnlyWhereScaleReadsTheFile) {
    const read_options scale{.scale = true};
    const std::string two_bytes =
        "file \"in.pgm\" has two-byte samples; --scale or --bits N maps them down";
    const std::string not_a_pgm = "file \"in.pgm\" is not a pgm";
    const struct {
        std::string_view file;
        std::string without_scale, with_scale;
    } cases[] = {
        {"P5\n1 1\n70000\n\x00\x01"sv, not_a_pgm, not_a_pgm},
        {"P5\n1 1\n65536\n\x00\x01"sv, not_a_pgm, not_a_pgm},
        {"P5\n1 1\n+300\n\x00\x01"sv, not_a_pgm, not_a_pgm},
        {"P5\n1 1\n65535 #c\n\x00\x01"sv, not_a_pgm, not_a_pgm},
        {"P5\n1 1\n256 x\n\x00\x01"sv, not_a_pgm, not_a_pgm},
        {"P5 1 1 70000\n\x00\x01"sv, not_a_pgm, not_a_pgm},
        {"P5\n1 1\n65535\n\x00\x01"sv, two_bytes, "accepted"},
        {"P5\n1 1\n\t 256 \r\n\x00\x01"sv, two_bytes, "accepted"},
        {"P5\n1 1\n\r300\n\x00\x01"sv, two_bytes, "accepted"}, // Netpbm's white space
        {"P5 1 1 300\n\x00\x01"sv, two_bytes, "accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        EXPECT_EQ(failure(c.file), c.without_scale);
        EXPECT_EQ(failure(c.file, scale), c.with_scale);
    }
}

TEST(ReadPgm, RejectsWhatIsNotAPgm) {
    const std::string_view rejected[] = {
        "",
        "P5\n1 1\n255\n",  // 11 bytes: a complete header is still too short
        "P5 1 1 1\nx",     // also on one line
        "P6\n1 1\n255\nx", // wrong magic
        "p5\n1 1\n255\nx", // wrong case
        "\0P5\n1 1\n255\nx"sv,
        "P5 1 1 255 xxxxxxxx", // no line feed at all
        "P5\n1 1\n255xxxxxx",  // the maxval line never ends
        "P5\n# comment runs to the end",
        "P5\n1 1\0\n255\nxx"sv,       // zero byte in the dimension line
        "P5\0\n1 1\n255\nxx"sv,       // zero byte in the magic line
        "P5\n\n\n\n\n\n\n\n\n\n\n\n", // no dimensions at all
        "P5\nx 1\n255\nxxxxxx",       // no width
        "P5\n1 x\n255\nxxxxxx",       // no height
        "P5\n12\n\n\n\n\n\n\n\n\n",   // the file ends before the height
        "P5\n1 - 1\n255\nxxxxx",      // a sign alone is no integer
        "P5\n2147483648 1\n255\nx",   // width out of range
        "P5\n1 -2147483649\n255\nx",  // height out of range
        "P5\n99999999999999999999999 1\n255\nx",
        "P5 2147483648 1 255\nxx", // the same on one line
        "P5 1 99999999999999999999999 255\nxx",
        // The maxval line is blanks, a number from 1 to 255 and blanks, and nothing else; a
        // maxval of one line is followed by a line feed alone. Each of these would otherwise
        // embed header bytes, or lose raster bytes with the line.
        "P5\n2 2\n255 \x01\x0a\x03\x04"
        "ABCD",                // raster bytes after the maxval
        "P5\n1 1\n255 #x\nab", // a comment after the maxval
        "P5\n1 1\n255#\nab",
        "P5\n1 1\nabc 65535\nx", // no number
        "P5\n1 1\n \t\nx",
        "P5\n1 1\n-300\nx", // a sign
        "P5\n1 1\n+255\nx",
        "P5\n1 1\n-0\nx",
        "P5\n1 1\n0\nxx", // maxval 0
        "P5\n1 1\n000\nxx",
        "P5 1 1 0\nxx",
        "P5\n1 1\n2 55\nx", // two numbers
        "P5\n1 1\n255x\nx",
        "P5\n1 1\n\v255\nx", // white space that is no blank
        "P5\n1 1\n255\f\nx",
        "P5\n1 1\n255\r\r\nx", // a carriage return not before the line feed
        "P5\n1 1\n255\rxx",
        "P5\n1 1\n255\0\nx"sv,
        // A dimension line that also holds the maxval, which is not followed by a line feed.
        "P5\n1 1\t+255\r\n7\nx",
        "P5 1 1 255\r\nxx",
        "P5 1 1 255\txx",
        "P5 1 1 255 # c\nxx",
        "P5 1 1 255#\nxx",
        // Netpbm's reading: white space after the magic, digits without a sign, and only its
        // white space (space, tab, carriage return, line feed) between the numbers.
        "P51 1 255\nxx",
        "P5 +1 1 255\nxx",
        "P5 1,1 255\nxx",
        "P5\v1 1 255\nxx",
        "P5 1 1\f255\nxx",
        "P5 1 1 65536\nxxxx",
    };
    for (const auto file : rejected) {
        SCOPED_TRACE(testing::PrintToString(std::string(file)));
        EXPECT_EQ(failure(file), "file \"in.pgm\" is not a pgm");
    }
}

// An image's array must be one that every compiler accepts and that holds what the file holds.
TEST(ReadPgm, RejectsWhatCannotBeEmbedded) {
    const std::string_view two_bytes = "has two-byte samples; --scale or --bits N maps them down";
    const refusal cases[] = {
        {"P5\n0 1\n255\nx", "is not a pgm"},
        {"P5\n1 0\n255\nx", "is not a pgm"},
        {"P5\n-4 2\n255\nabcdefgh", "is not a pgm"},
        {"P5\n-3 -3\n255\nabcdefghi", "is not a pgm"},
        {"P5\n65536 65536\n255\nx", "is not a pgm"},  // 2^32, which 32 bits wrap to 0
        {"P5\n65536 32768\n255\nx", "is not a pgm"},  // 2^31
        {"P5\n2147483647 2\n255\nx", "is not a pgm"}, // the limits first, then the samples
        {"P5 65536 32768 255\nxx", "is not a pgm"},
        {"P5 0 1 255\nxxxxxxxxxx", "is not a pgm"},
        {"P5\n0 1\n65535\nxx", "is not a pgm"},
        {"P5\n1 1\n65535\n\xff\xfe", two_bytes},
        {"P5\n1 1\n256\nxx", two_bytes},
        {"P5\n1 1\n# comment\n65535\nxx", two_bytes},
        // Which --scale refuses too.
        {"P5\n1 1\n \t+256 # text\nxx", "is not a pgm"},
        {"P5\n1 1\n99999999999999999999999\nxx", "is not a pgm"},
        {"P5\n1 1\n4294967296\nxx", "is not a pgm"}, // 0 in 32 bits
        {"P5\n1 1\n4294967551\nxx", "is not a pgm"}, // 255 in 32 bits
        {"P5\n1 1\n65535 junk\nxx", "is not a pgm"},
        {"P5\n1 1\n\t 256\r\nxx", two_bytes},
        {"P5\n2 2\n65535\nx", two_bytes}, // before the length
        {"P5\n2 2\n\n65535\n\0\0\0\0\0\0\0\0"sv, two_bytes},
        {"P5 2 2 65535\nxxxxxxxx", two_bytes},
        {"P5\n3 3\n255\nabcde", "is truncated: its raster has 5 bytes and needs 9"},
        {"P5\n2 2\n255\nabc", "is truncated: its raster has 3 bytes and needs 4"}, // one short
        {"P5\n10 10\n255\n", "is truncated: its raster has 0 bytes and needs 100"},
        {"P5\n2147483647 1\n255\nx", "is truncated: its raster has 1 bytes and needs 2147483647"},
        {"P5 3 3 255\nabcde", "is truncated: its raster has 5 bytes and needs 9"},
        // Netpbm's files hold no sample above their maxval; the line rule's are taken as they
        // stand.
        {"P5 4 1 3\n\x00\x03\x04\x02"sv, "has sample number 3 above its maxval 3"},
        {"P5 1 1 1\n\x02\x00\x00"sv, "has sample number 1 above its maxval 1"},
    };
    expect_refusals(cases);
    EXPECT_EQ(raster_of(read("P5\n4 1\n3\n\x00\x03\x04\xff"sv)), "\x00\x03\x04\xff"sv);
}

// The raster is width x height bytes; what follows it (a further image, a line feed) is not
// embedded.
TEST(ReadPgm, RasterIsWidthTimesHeightBytes) {
    for (const auto& [file, raster] : {std::pair{"P5\n2 2\n255\n#\n\xff\x80"sv, "#\n\xff\x80"sv},
                                       std::pair{"P5\n2 1\n255\nab\n"sv, "ab"sv},
                                       std::pair{"P5\n2 1\n255\nabP5\n1 1\n255\nc"sv, "ab"sv},
                                       std::pair{"P5 2 1 255\nab\n"sv, "ab"sv}}) {
        EXPECT_EQ(raster_of(read(file)), raster);
    }
}

// A plain PGM: decimal samples after white space and comments, embedded as the bytes they
// stand for.
TEST(ReadPgm, ReadsPlainSamples) {
    const struct {
        std::string_view file;
        std::int32_t width, height;
        std::string_view raster;
    } cases[] = {
        {"P2\n3 1\n255\n0 128 255\n", 3, 1, "\x00\x80\xff"sv},
        {"P2 2 2 9 1 2\n3\n4", 2, 2, "\x01\x02\x03\x04"sv}, // no line feed at the end
        {"P2\n2 1\n255\n1#a sample\n2\n", 2, 1, "\x01\x02"sv},
        {"P2#c\r2 1#c\n255#c\n#c\n\r\t1\r\n #c 7\n2", 2, 1, "\x01\x02"sv},
        {"P2 2 1 255 007 0000000000000000000000000255\n", 2, 1, "\x07\xff"sv},
        {"P2 1 1 255 1 2 and more\n", 1, 1, "\x01"sv}, // the rest is not read
        {"P2 1 1 1 1x", 1, 1, "\x01"sv},
        {"P2 1 1 255\n0", 1, 1, "\x00"sv}, // 11 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        const pgm_image image = read(c.file);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(raster_of(image), c.raster);
        EXPECT_FALSE(line_rule_header(c.file));
    }
}

TEST(ReadPgm, RejectsPlainFiles) {
    const refusal cases[] = {
        {"P2 2 1 255 1 256\n", "has sample number 2 above its maxval 255"},
        {"P2 2 1 3 4 1\n", "has sample number 1 above its maxval 3"},
        {"P2 1 1 255 99999999999999999999999\n", "has sample number 1 above its maxval 255"},
        {"P2 2 1 255 1,2\n", "has a non-digit where sample number 2 should be"},
        {"P2 2 1 255 1 -2\n", "has a non-digit where sample number 2 should be"},
        {"P2 2 1 255 1\v2\n", "has a non-digit where sample number 2 should be"},
        {"P2 1 1 255x1\n", "has a non-digit where sample number 1 should be"},
        {"P2 2 1 255 1 \0 2\n"sv, "has a non-digit where sample number 2 should be"},
        {"P2 3 3 255 1 2 3 4 5\n", "is truncated: its raster has 5 samples and needs 9"},
        {"P2 3 3 255 1 2 3 4 5 # 6 7 8 9\n", "is truncated: its raster has 5 samples and needs 9"},
        {"P2 1 1 255", "is truncated: its raster has 0 samples and needs 1"},
        {"P2 1 1 256 1\n", "has maxval 256, above 255; --scale or --bits N maps it down"},
        {"P2 1 1 65535 1\n", "has maxval 65535, above 255; --scale or --bits N maps it down"},
        {"P2 1 1 65536 1\n", "is not a pgm"},
        {"P2 1 1 0 0\n", "is not a pgm"},
        {"P2 0 1 255 1\n", "is not a pgm"},
        {"P2 65536 32768 255 1\n", "is not a pgm"},
        {"P2 -1 1 255 1\n", "is not a pgm"},
        {"P21 1 255 1\n", "is not a pgm"},
        {"P2\n1 1\n# comment to the end", "is not a pgm"},
    };
    expect_refusals(cases);
}

// With scale, every maxval maps to 0-255 as pamdepth 255 maps it, from bytes or from pairs of
// bytes, most significant first.
TEST(ReadPgm, ScalesSamples) {
    const read_options scale{.scale = true};
    const struct {
        std::string_view file, raster;
    } cases[] = {
        {"P5\n3 1\n65535\n\x00\x00\x80\x00\xff\xff"sv, "\x00\x80\xff"sv},
        {"P5 4 1 1023\n\x00\x01\x00\x02\x02\x00\x03\xff"sv, "\x00\x00\x80\xff"sv},
        {"P5\n3 1\n3\n\x00\x01\x03"sv, "\x00\x55\xff"sv},
        {"P5\n2 1\n255\n\x00\xff"sv, "\x00\xff"sv},
        {"P5\n3 1\n2\n\x00\x01\x02"sv, "\x00\x80\xff"sv}, // 127.5 rounds up
        {"P5\r\n2 1\r\n 256 \r\n\x00\x80\x01\x00"sv, "\x80\xff"sv},
        {"P2 3 1 1000 0 500 1000\n", "\x00\x80\xff"sv},
        {"P2 2 1 255 0 255\n", "\x00\xff"sv},
        {"P5\n2 1\n65535\n\x00\x01\xff\xfe\x17"sv, "\x00\xff"sv}, // an odd byte after it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        EXPECT_EQ(raster_of(read(c.file, scale)), c.raster);
    }
    const refusal refused[] = {
        {"P5\n2 1\n1000\n\x03\xe8\x03\xe9"sv, "has sample number 2 above its maxval 1000"},
        {"P5\n3 1\n3\n\x03\x04\x00"sv, "has sample number 2 above its maxval 3"},
        {"P5\n2 1\n65535\n\x00\x01\x02"sv, "is truncated: its raster has 3 bytes and needs 4"},
        {"P5\n1 1\n65535 junk\nxx", "is not a pgm"},
        {"P5\n1 1\n+65535\nxx", "is not a pgm"},
        {"P5\n1 1\n65536\nxx", "is not a pgm"},
        {"P2 1 1 65536 1\n", "is not a pgm"},
    };
    expect_refusals(refused, scale);
}

// What an output must not be: another image, by the first bytes that the reader goes by. The
// reader takes a file that begins "P5" or "P2" for an image, whatever follows, and so does the
// check.
TEST(BeginsLikePgm, Table) {
    for (const std::string_view head :
         {"P5\n"sv, "P5 "sv, "P5\t"sv, "P5\r"sv, "P5\v"sv, "P5\f"sv, "P5\n1 1\n65535\n"sv, "P5"sv,
          "P5x"sv, "P5#"sv, "P50"sv, "P5\0"sv, "P2\n"sv, "P2 "sv, "P2"sv, "P2#"sv}) {
        SCOPED_TRACE(head);
        EXPECT_TRUE(begins_like_pgm(head));
        EXPECT_TRUE(begins_like_pgm(head.substr(0, pgm_head_length)));
    }
    for (const std::string_view head :
         {""sv, "P"sv, "P6\n"sv, "p5\n"sv, " P5\n"sv, "5P"sv, "P3\n"sv, "p2\n"sv, "2P"sv}) {
        SCOPED_TRACE(head);
        EXPECT_FALSE(begins_like_pgm(head));
    }
}

} // namespace
} // namespace pgmembed

namespace pgmembed {
namespace {

// What the raster holds, and the maxval of its samples, for each way of reading a file: the
// file's own bytes where nothing is decoded, even where they are checked against a maxval below
// 255; the samples decoded otherwise, and maxval 255 once they are scaled.
TEST(ReadPgm, SaysWhatItsRasterHolds) {
    const struct {
        std::string_view name, file;
        bool scale;
        raster_kind kind;
        std::uint32_t maxval;
        std::string_view raster;
    } cases[] = {
        {"P5", "P5\n2 1\n255\nab", false, raster_kind::file_bytes, 255, "ab"},
        {"P5 maxval 100", "P5 2 1 100\n\x01\x64", false, raster_kind::file_bytes, 100, "\x01\x64"},
        {"P5 line rule, maxval 15", "P5\n2 1\n15\n\x01\x0f", false, raster_kind::file_bytes, 15,
         "\x01\x0f"},
        {"P2", "P2 2 1 255 97 98\n", false, raster_kind::plain, 255, "ab"},
        {"P2 maxval 15", "P2 2 1 15 1 15\n", false, raster_kind::plain, 15, "\x01\x0f"},
        {"P2 scaled", "P2 2 1 15 1 15\n", true, raster_kind::plain, 255, "\x11\xff"},
        {"P5 scaled", "P5\n2 1\n15\n\x01\x0f", true, raster_kind::scaled, 255, "\x11\xff"},
        {"P5 two-byte", "P5\n2 1\n65535\n\x01\x00\xff\xff"sv, true, raster_kind::two_byte, 255,
         "\x01\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pgm_image image = read(c.file, {.scale = c.scale});
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.maxval, c.maxval);
        EXPECT_EQ(raster_of(image), c.raster);
    }
}

std::string samples_of(const pgm_image& image) {
    const auto bytes = image.samples();
    std::string text;
    for (const unsigned char b : bytes)
        text += static_cast<char>('0' + b);
    return text;
}

// Each file's pixels, written a digit each, white (PBM's 0) as 1.
TEST(ReadPbm, Table) {
    struct row {
        std::string_view what, file;
        std::int32_t width, height;
        std::string_view pixels;
    };
    const row table[] = {
        {"P4", "P4\n3 2\n\x40\xa0", 3, 2, "101010"},
        {"padding bits of 1 are not pixels", "P4\n3 2\n\x5f\xbf", 3, 2, "101010"},
        {"8x1 in 8 bytes", "P4\n8 1\n\x0f", 8, 1, "11110000"},
        {"any byte after the height", "P4 8 1X\x0f", 8, 1, "11110000"},
        {"a carriage return after the height", "P4 8 1\r\x0f", 8, 1, "11110000"},
        {"a comment after the height, to a line feed", "P4 8 1#c\n\x0f", 8, 1, "11110000"},
        {"a comment after the height, to a carriage return", "P4 8 1#c\r\x0f", 8, 1, "11110000"},
        {"comments before the dimensions", "P4#a\n8#b\r1\n\x0f", 8, 1, "11110000"},
        {"a zero byte of raster", "P4 1 1\n\0"sv, 1, 1, "1"},
        {"rows of two bytes", "P4 9 2\n\xff\x80\x00\x7f"sv, 9, 2, "000000000111111111"},
        {"bytes after the raster", "P4 1 1\n\x80more", 1, 1, "0"},
        {"P1", "P1\n3 2\n0 1 0\n1 0 1\n", 3, 2, "101010"},
        {"P1 without spaces", "P1 4 1 0110", 4, 1, "1001"},
        {"P1 with comments", "P1 2 1 #c\n0#d\r1", 2, 1, "10"},
        {"P1 with tabs and CR LF", "P1 2 2\r\n\t1\t1\r\n0 0", 2, 2, "0011"},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        const pgm_image image = read(r.file);
        EXPECT_EQ(image.width, r.width);
        EXPECT_EQ(image.height, r.height);
        EXPECT_EQ(image.maxval, 1u);
        EXPECT_EQ(image.kind, raster_kind::pbm);
        EXPECT_EQ(samples_of(image), r.pixels);
    }
}

TEST(ReadPbm, ScaledPixelsAreBytesOf0And255) {
    const pgm_image image = read("P1 3 1 010", {true});
    EXPECT_EQ(image.maxval, 255u);
    const auto s = image.samples();
    EXPECT_EQ(std::vector<unsigned char>(s.begin(), s.end()),
              (std::vector<unsigned char>{255, 0, 255}));
    // Packing maps the pixels from maxval 1 itself.
    EXPECT_EQ(read("P1 3 1 010", {true, true}).maxval, 1u);
}

TEST(ReadPbm, Refusals) {
    const std::pair<std::string_view, std::string_view> table[] = {
        {"P4", "is not a pgm"},
        {"P4\n", "is not a pgm"},
        {"P48 1\n\x0f", "is not a pgm"},
        {"P4 8\n", "is not a pgm"},
        {"P4 0 1\n", "is not a pgm"},
        {"P4 1 -1\n", "is not a pgm"},
        {"P4 +1 1\n\x00"sv, "is not a pgm"},
        {"P4 65536 65536\n", "is not a pgm"},
        {"P4 2147483648 1\n", "is not a pgm"},
        {"P4 8 1", "is truncated: its raster has 0 bytes and needs 1"},
        {"P4 8 1#comment to the end", "is truncated: its raster has 0 bytes and needs 1"},
        {"P4 9 2\n\xff\x80\x00"sv, "is truncated: its raster has 3 bytes and needs 4"},
        {"P4 2147483647 1\n", "is truncated: its raster has 0 bytes and needs 268435456"},
        {"P1 2 2 0 1 0", "is truncated: its raster has 3 samples and needs 4"},
        {"P1 2 1 0 2", "has no 0 or 1 where pixel number 2 should be"},
        {"P1 2 1 0x", "has no 0 or 1 where pixel number 2 should be"},
        {"P1 2 1 -1 0", "has no 0 or 1 where pixel number 1 should be"},
        {"P1 2 1 0\v1", "has no 0 or 1 where pixel number 2 should be"},
    };
    for (const auto& [file, message] : table)
        EXPECT_EQ(failure(file), "file \"in.pgm\" " + std::string(message))
            << testing::PrintToString(std::string(file));
}

TEST(BeginsLikePbm, Table) {
    EXPECT_TRUE(begins_like_pbm("P4"));
    EXPECT_TRUE(begins_like_pbm("P1"));
    EXPECT_FALSE(begins_like_pbm("P5"));
    EXPECT_FALSE(begins_like_pbm("P"));
    EXPECT_FALSE(begins_like_pbm("p4"));
}

// With exact, as --bits reads: two-byte samples kept as they stand, and every sample checked.
TEST(ReadPgmExact, Table) {
    const read_options exact{false, true};
    const pgm_image two = read("P5\n2 1\n1000\n\x03\xe8\x00\x01"sv, exact);
    EXPECT_EQ(two.maxval, 1000u);
    EXPECT_EQ(two.kind, raster_kind::two_byte_kept);
    EXPECT_EQ(two.samples().size(), 4u);
    EXPECT_EQ(two.samples()[0], 0x03);
    const pgm_image plain = read("P2 2 1 65535 65535 256", exact);
    EXPECT_EQ(plain.kind, raster_kind::two_byte_kept);
    const auto p = plain.samples();
    EXPECT_EQ(std::vector<unsigned char>(p.begin(), p.end()),
              (std::vector<unsigned char>{0xff, 0xff, 0x01, 0x00}));
    // --scale beside it changes nothing.
    EXPECT_EQ(read("P5\n2 1\n15\n\x0f\x01", {true, true}).maxval, 15u);
    EXPECT_EQ(read("P5\n2 1\n15\n\x0f\x01", {true, true}).samples()[0], 15);

    const std::pair<std::string_view, std::string_view> refused[] = {
        {"P5\n2 1\n15\n\x0f\x10", "has sample number 2 above its maxval 15"},
        {"P5\n1 1\n1000\n\x03\xe9", "has sample number 1 above its maxval 1000"},
    };
    for (const auto& [file, message] : refused) {
        EXPECT_EQ(failure(file, exact), "file \"in.pgm\" " + std::string(message));
        // Without exact, a line-rule file is embedded as it stands, or refused for its two
        // bytes.
        EXPECT_NE(failure(file), "file \"in.pgm\" " + std::string(message));
    }
    // checked, as --invert reads: the line rule's samples are checked, and kept a byte each.
    EXPECT_EQ(failure("P5\n2 1\n15\n\x0f\x10", {false, false, true}),
              "file \"in.pgm\" has sample number 2 above its maxval 15");
    EXPECT_EQ(failure("P5\n1 1\n1000\n\x03\xe8", {false, false, true}),
              "file \"in.pgm\" has two-byte samples; --scale or --bits N maps them down");
}

} // namespace
} // namespace pgmembed
