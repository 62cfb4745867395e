#pragma once

#include "file_contents.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pgmembed {

// How the samples are to be laid out in the array, as the options ask.
struct packing_options {
    unsigned bits = 0;      // 1, 2, 4 or 8 bits a pixel; 0: the samples as they are read
    bool lsb_first = false; // the first pixel of a byte in its least significant bits
    bool pages = false;     // bytes of 8 rows of one column, as SSD1306-type controllers take
    bool invert = false;    // every value v made maxval - v, after the mapping
};

// Whether the options change the bytes at all: without them the samples are embedded as read.
inline bool repacks(const packing_options& options) {
    return options.bits != 0 || options.invert;
}

// The samples of an image as the reader leaves them: a byte each, or two, most significant
// first, where the maxval is above 255.
struct sample_view {
    std::span<const unsigned char> bytes; // width x height samples
    std::uint32_t maxval = 255;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// How to read the array: it holds stride x rows bytes.
struct array_layout {
    unsigned bits = 8;
    std::size_t stride = 0;     // bytes a row, or a page (the width) with pages
    std::size_t rows = 0;       // the height, or the pages: the height / 8, rounded up
    std::uint32_t maxval = 255; // the largest value as embedded
    bool lsb_first = false;
    bool pages = false;
    bool inverted = false;

    std::size_t size() const { return stride * rows; }
    // The layout in words, for the C file's comment: "1 bit a pixel, rows most significant bit
    // first, 2 bytes a row".
    std::string description() const;
};

// The layout of an image's samples embedded as they are read, a byte each.
array_layout unpacked_layout(std::int32_t width, std::int32_t height, std::uint32_t maxval);

// The layout that the options give an image of these dimensions and maxval.
array_layout packed_layout(std::int32_t width, std::int32_t height, std::uint32_t maxval,
                           const packing_options& options);

// An array of bytes of its own, laid out as layout says.
struct packed_array {
    byte_buffer bytes;
    array_layout layout;

    std::span<const unsigned char> contents() const { return {bytes.get(), layout.size()}; }
};

// The samples mapped to 0 to 2^bits - 1 as pamdepth maps them (the nearest value, halves rounded
// up), inverted and packed as the options say. A sample above the maxval, which the reader
// refuses, is taken as the maxval. Throws pgmembed::error where the array cannot be had.
packed_array pack(const sample_view& samples, const packing_options& options);

} // namespace pgmembed
