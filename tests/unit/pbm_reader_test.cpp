/*
 * Checks that P1 and P4 files are read into one byte a pixel with white as the higher value, and
 * that malformed ones fail with an exact message. Files are string literals that pass through read
 * to parse_pgm, and failure turns a thrown error into text to compare. The last test reads P5 and
 * P2 files with the exact and checked options, which decide whether two-byte samples are kept and
 * whether samples are compared with the maxval. Read options are written by position: scale,
 * exact, checked.
 */
#include "error.hpp"
#include "pbm_reader.hpp"
#include "pgm_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pgmembed {
namespace {

using namespace std::string_view_literals;

// Reads a file from bytes in a heap block of exactly their size, with no terminating zero.
pgm_image read(std::string_view file, read_options options = {}) {
    // An empty file still asks for one byte, since malloc(0) may return null. For other files the
    // block ends with the last byte, so a memory checker can notice a read past the end.
    byte_buffer bytes(static_cast<unsigned char*>(std::malloc(file.size() + !file.size())));
    std::memcpy(bytes.get(), file.data(), file.size());
    return parse_pgm({std::move(bytes), static_cast<std::int32_t>(file.size())}, "in.pbm", options);
}

// Returns "accepted" when nothing is thrown, which equals none of the expected messages, so a file
// that is wrongly read fails its comparison. Only error is caught; another exception ends the test
// as a failure.
std::string failure(std::string_view file, read_options options = {}) {
    try {
        read(file, options);
    } catch (const error& e) {
        return e.what();
    }
    return "accepted";
}

// Gives one readable character a sample only for values 0 to 9, which is enough for unscaled PBM
// pixels of 0 and 1.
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
    // P4 rows start on a new byte, the first pixel in the top bit, and a 1 bit is black. In the
    // first file 0x40 begins 010 and 0xa0 begins 101, which read as 101 and 010. Literals with a
    // zero byte need the sv suffix, as a plain literal would be cut off at the zero.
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
    // White, a 0 in the file, becomes 255 and black becomes 0.
    const pgm_image image = read("P1 3 1 010", {true});
    EXPECT_EQ(image.maxval, 255u);
    const auto s = image.samples();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(std::vector<unsigned char>(s.begin(), s.end()),
              (std::vector<unsigned char>{255, 0, 255}));
    // Packing maps the pixels from maxval 1 itself.
    EXPECT_EQ(read("P1 3 1 010", {true, true}).maxval, 1u);
}

TEST(ReadPbm, Refusals) {
    // Numbers that cannot be dimensions make the file no pgm, while a good header with too little
    // after it is truncated. P4 counts bytes, 2 rows of 2 for 9 x 2, and P1 counts samples. The
    // width 2147483647 needs 268435456 bytes, a rounding up in which width + 7 would not fit in 32
    // signed bits. Pixel numbers in the messages start at 1.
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
        EXPECT_EQ(failure(file), "file \"in.pbm\" " + std::string(message))
            << testing::PrintToString(std::string(file));
}

// Two characters are enough to decide, a single "P" is not, and the letter's case counts.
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
    // The maxval 1000 is 0x03e8, so the samples take two bytes, most significant first, and
    // samples() counts 4 bytes for 2 pixels.
    const pgm_image two = read("P5\n2 1\n1000\n\x03\xe8\x00\x01"sv, exact);
    EXPECT_EQ(two.maxval, 1000u);
    EXPECT_EQ(two.kind, raster_kind::two_byte_kept);
    EXPECT_EQ(two.samples().size(), 4u);
    EXPECT_EQ(two.samples()[0], 0x03);
    // Decimal samples above 255 are stored in the same two-byte form, so 256 becomes 0x01 0x00.
    const pgm_image plain = read("P2 2 1 65535 65535 256", exact);
    EXPECT_EQ(plain.kind, raster_kind::two_byte_kept);
    const auto p = plain.samples();
    EXPECT_EQ(std::vector<unsigned char>(p.begin(), p.end()),
              (std::vector<unsigned char>{0xff, 0xff, 0x01, 0x00}));
    // --scale beside it changes nothing.
    EXPECT_EQ(read("P5\n2 1\n15\n\x0f\x01", {true, true}).maxval, 15u);
    // Scaling would have turned this sample, equal to the maxval, into 255.
    EXPECT_EQ(read("P5\n2 1\n15\n\x0f\x01", {true, true}).samples()[0], 15);

    // Both samples are one above the limit: 0x10 is 16 against 15, and 0x03e9 is 1001 against
    // 1000.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"P5\n2 1\n15\n\x0f\x10", "has sample number 2 above its maxval 15"},
        {"P5\n1 1\n1000\n\x03\xe9", "has sample number 1 above its maxval 1000"},
    };
    for (const auto& [file, message] : refused) {
        EXPECT_EQ(failure(file, exact), "file \"in.pbm\" " + std::string(message));
        // Without exact, a line-rule file is embedded as it stands, or refused for its two
        // bytes.
        EXPECT_NE(failure(file), "file \"in.pbm\" " + std::string(message));
    }
    // checked, as --invert reads: the line rule's samples are checked, and kept a byte each.
    EXPECT_EQ(failure("P5\n2 1\n15\n\x0f\x10", {false, false, true}),
              "file \"in.pbm\" has sample number 2 above its maxval 15");
    // The sample 0x03e8 equals the maxval 1000, so the refusal is for its two bytes and not for
    // its value.
    EXPECT_EQ(failure("P5\n1 1\n1000\n\x03\xe8", {false, false, true}),
              "file \"in.pbm\" has two-byte samples; --scale or --bits N maps them down");
}

} // namespace
} // namespace pgmembed
