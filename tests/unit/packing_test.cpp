/*
 * Checks how samples are packed into the bytes of an array, and what the layout of that array
 * reports about itself. The helper runs pack on a small image and returns the bytes, which the
 * first table compares with literal ones. The other two tables call packed_layout, which needs
 * only dimensions, a maxval and options, so sizes and wording are checked without samples. The
 * options are written by position: bits a pixel, least significant bit first, pages, inverted.
 */
#include "packing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pgmembed {
namespace {

// The braces for the image take the maxval before the dimensions, unlike this function's own
// parameters. The bytes are copied into a vector, which outlives the local array and which
// EXPECT_EQ can compare and print.
std::vector<unsigned char> packed(std::int32_t width, std::int32_t height, std::uint32_t maxval,
                                  const std::vector<unsigned char>& bytes,
                                  const packing_options& options) {
    const packed_array array = pack({bytes, maxval, width, height}, options);
    const auto contents = array.contents();
    return {contents.begin(), contents.end()};
}

// A sample is limited to the maxval, mapped to the range of the bits with halves rounded up, and
// inverted after that. In the inverted 4-bit row 0, 255, 17 map to 0, 15, 1, invert to 15, 0, 14
// and pack as 0xf0 0xe0, the unused last four bits staying 0.
TEST(Pack, Table) {
    struct row {
        const char* what;
        std::int32_t width, height;
        std::uint32_t maxval;
        std::vector<unsigned char> samples; // two bytes each above maxval 255
        packing_options options;
        std::vector<unsigned char> expected;
    };
    const packing_options bits1{1}, bits2{2}, bits4{4};
    // The five 2-bit samples map to 0 1 2 3 2, the last as (128 * 3 + 127) / 255 = 2. Four of them
    // fill a byte, 0x1b when the first takes the top bits and 0xe4 when it takes the lowest; the
    // fifth begins a new byte.
    const std::vector<row> table = {
        // (s + 127) / 255: 127 is below the half, 128 above it.
        {"1 bit, halves", 3, 1, 255, {0, 127, 128}, bits1, {0x20}},
        {"1 bit, first pixel in the top bit",
         9,
         1,
         255,
         {255, 0, 0, 0, 0, 0, 0, 255, 255},
         bits1,
         {0x81, 0x80}},
        {"1 bit, least significant first",
         9,
         1,
         255,
         {255, 0, 0, 0, 0, 0, 0, 255, 255},
         {1, true},
         {0x81, 0x01}},
        {"1 bit, rows start on a byte", 3, 2, 255, {255, 255, 255, 0, 0, 255}, bits1, {0xe0, 0x20}},
        // Maxval 2: (s + 1) / 2 rounds the half up, and inverting after it gives 1 0 0.
        {"maxval 2", 3, 1, 2, {0, 1, 2}, bits1, {0x60}},
        {"maxval 2 inverted", 3, 1, 2, {0, 1, 2}, {1, false, false, true}, {0x80}},
        {"2 bits", 5, 1, 255, {0, 85, 170, 255, 128}, bits2, {0x1b, 0x80}},
        {"2 bits, least significant first",
         5,
         1,
         255,
         {0, 85, 170, 255, 128},
         {2, true},
         {0xe4, 0x02}},
        {"4 bits of maxval 15", 3, 1, 15, {1, 14, 15}, bits4, {0x1e, 0xf0}},
        // (s * 15 + 32767) / 65535; for 8 bits 129 is the first sample above the half of 1.
        {"4 bits of 16-bit samples",
         3,
         1,
         65535,
         {0x00, 0x00, 0x80, 0x00, 0xff, 0xff},
         bits4,
         {0x08, 0xf0}},
        {"1 bit of maxval 1000", 2, 1, 1000, {0x01, 0xf3, 0x01, 0xf4}, bits1, {0x40}},
        {"8 bits: 0-255 as pamdepth 255", 3, 1, 15, {0, 7, 15}, {8}, {0, 119, 255}},
        {"8 bits of 16-bit samples", 2, 1, 65535, {0x00, 0x81, 0xff, 0xff}, {8}, {1, 255}},
        {"inverted without bits: from the maxval",
         3,
         1,
         100,
         {0, 1, 100},
         {0, false, false, true},
         {100, 99, 0}},
        {"inverted, padding stays 0", 1, 1, 255, {0}, {1, false, false, true}, {0x80}},
        {"inverted, 4 bits", 3, 1, 255, {0, 255, 17}, {4, false, false, true}, {0xf0, 0xe0}},
        // Page 0 holds rows 0-7 of each column, the top row in bit 0; page 1 row 8, padded.
        {"pages",
         2,
         9,
         1,
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1},
         {1, false, true},
         {0x7f, 0x00, 0x01, 0x01}},
        {"pages, inverted, padding stays 0", 1, 3, 1, {1, 1, 1}, {1, false, true, true}, {0x00}},
        {"pages of one row", 3, 1, 255, {255, 0, 255}, {1, false, true}, {0x01, 0x00, 0x01}},
        {"a sample above the maxval is the maxval", 2, 1, 15, {200, 0}, bits2, {0xc0}},
    };
    for (const row& r : table)
        EXPECT_EQ(packed(r.width, r.height, r.maxval, r.samples, r.options), r.expected) << r.what;
}

TEST(Pack, LayoutSizes) {
    // With pages, stride is the bytes of one page and rows counts the pages.
    struct row {
        std::int32_t width, height;
        packing_options options;
        std::size_t stride, rows;
        std::uint32_t maxval;
    };
    // A row's bits are rounded up to whole bytes: 13 pixels of 4 bits are 52 bits, so 7 bytes. A
    // page has a byte for each column and covers 8 rows, so 9 and 16 rows both need 2 pages. The
    // maxval is the highest value the bits hold, 15 for 4 bits.
    const std::vector<row> table = {
        {1, 1, {1}, 1, 1, 1},
        {7, 3, {1}, 1, 3, 1},
        {8, 1, {1}, 1, 1, 1},
        {9, 1, {1}, 2, 1, 1},
        {13, 2, {2}, 4, 2, 3},
        {13, 2, {4}, 7, 2, 15},
        {4097, 1, {1}, 513, 1, 1},
        {4097, 1, {4}, 2049, 1, 15},
        {4097, 1, {8}, 4097, 1, 255},
        {128, 64, {1, false, true}, 128, 8, 1},
        {5, 9, {1, false, true}, 5, 2, 1},
        {5, 16, {1, false, true}, 5, 2, 1},
        {3, 2, {0, false, false, true}, 3, 2, 100},
    };
    for (const row& r : table) {
        // The source maxval of 100 comes back only in the row with 0 bits, where samples keep
        // their own range.
        const array_layout layout = packed_layout(r.width, r.height, 100, r.options);
        EXPECT_EQ(layout.stride, r.stride) << r.width << "x" << r.height;
        EXPECT_EQ(layout.rows, r.rows) << r.width << "x" << r.height;
        EXPECT_EQ(layout.maxval, r.maxval) << r.width << "x" << r.height;
    }
}

TEST(Pack, Description) {
    const std::vector<std::pair<packing_options, std::string>> table = {
        {{1}, "1 bit a pixel, rows most significant bit first, 2 bytes a row"},
        {{2, true}, "2 bits a pixel, rows least significant bit first, 4 bytes a row"},
        {{4, false, false, true},
         "4 bits a pixel, rows most significant bit first, 7 bytes a row, inverted (15 - value)"},
        {{8}, "a byte a pixel"},
        {{0, false, false, true}, "a byte a pixel, inverted (100 - value)"},
        {{1, false, true},
         "1 bit a pixel, pages of 8 rows, the top row in the least significant bit, 13 bytes a "
         "page"},
    };
    // 13 pixels leave a partly filled byte at 1, 2 and 4 bits, so the 2, 4 and 7 bytes in the
    // texts are rounded up.
    for (const auto& [options, text] : table)
        EXPECT_EQ(packed_layout(13, 9, 100, options).description(), text);
    // A row of exactly 8 bits takes one byte, and the text then has the singular "byte".
    EXPECT_EQ(packed_layout(8, 1, 100, {1}).description(),
              "1 bit a pixel, rows most significant bit first, 1 byte a row");
}

} // namespace
} // namespace pgmembed
