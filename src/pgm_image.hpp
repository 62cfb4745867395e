#pragma once

#include "file_contents.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pgmembed {

// A greyscale image whole in memory, with its header read: a PGM file's own bytes, or the samples
// decoded from it (plain, scaled, or a PBM's pixels). Its width and height are positive, their
// product fits in an int32_t, and bytes holds at least that many samples after raster_offset.
struct pgm_image {
    byte_buffer bytes;       // the file's complete contents, or a PBM's pixels a byte each
    std::int32_t length = 0; // the number of bytes
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t raster_offset = 0; // index of the first raster byte; 0 <= raster_offset <= length
    // The samples' maxval: 255 for scaled ones, 1 for a PBM's. A file read as it stands may
    // hold samples above it.
    std::uint32_t maxval = 255;
    // Samples of two bytes each, most significant first, kept to be packed to fewer bits.
    bool two_byte_samples = false;

    std::span<const unsigned char> contents() const {
        return {bytes.get(), static_cast<std::size_t>(length)};
    }
    // The width x height samples; bytes after them (a further image, a stray line feed) are not
    // the image's.
    std::span<const unsigned char> raster() const {
        return contents().subspan(static_cast<std::size_t>(raster_offset),
                                  static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    }
    // The width x height samples, a byte or two each.
    std::span<const unsigned char> samples() const {
        return contents().subspan(static_cast<std::size_t>(raster_offset),
                                  raster().size() * (two_byte_samples ? 2 : 1));
    }
};

} // namespace pgmembed
