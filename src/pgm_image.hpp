#pragma once

#include "file_contents.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pgmembed {

// A binary greyscale PGM ("P5") file, whole in memory, with its header read. Its width and
// height are positive, their product fits in an int32_t, and the file holds at least that many
// bytes after raster_offset.
struct pgm_image {
    byte_buffer bytes;       // the file's complete contents
    std::int32_t length = 0; // the number of bytes: the file's size
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t raster_offset = 0; // index of the first raster byte; 0 < raster_offset <= length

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
};

} // namespace pgmembed
