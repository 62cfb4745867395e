#pragma once

#include "file_contents.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pgmembed {

// The largest maxval of one-byte samples, which every embedded sample is at most, and the
// largest maxval of all.
inline constexpr std::uint32_t byte_maxval = 255;
inline constexpr std::uint32_t max_maxval = 65535;

// What the raster of an image holds: the file's own bytes, or samples decoded into them.
enum class raster_kind {
    file_bytes, // a "P5" file's one-byte samples as the file holds them
    plain,      // decoded from a "P2" file's decimal numbers, one byte each
    two_byte,   // decoded from a "P5" file's two-byte samples, scaled to 0-255 (--scale)
    scaled,     // a "P5" file's one-byte samples scaled to 0-255 (--scale)
    // Samples above maxval 255, two bytes each, most significant first, as a "P5" file holds
    // them or decoded from a "P2" file's numbers, kept to be packed to fewer bits (--bits).
    two_byte_kept,
    pbm, // a PBM's pixels, decoded a byte each: 1 for white, 0 for black (255 and 0 with --scale)
};

// A greyscale PGM file, binary ("P5") or plain ("P2"), whole in memory, with its header read, or
// the pixels of a PBM file (see pbm_reader.hpp), at raster_offset 0 of bytes of their own.
// Its width and height are positive, their product fits in an int32_t, and the file holds at
// least that many bytes after raster_offset. For "P5" files of one-byte samples read without
// --scale they are the file's own samples; otherwise the samples are decoded into the bytes from
// raster_offset on, one byte each, over the text or the two-byte samples they were read from.
struct pgm_image {
    byte_buffer bytes;       // the file's complete contents, with its samples decoded
    std::int32_t length = 0; // the number of bytes: the file's size
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t raster_offset = 0; // index of the first raster byte; 0 < raster_offset <= length
    raster_kind kind = raster_kind::file_bytes;
    // The maxval of the samples as the raster holds them: the file's, or 255 where scaled. The
    // samples of a "P5" file that the line rule reads are embedded as they stand, also any above
    // its maxval; those of every other file are no more than it.
    std::uint32_t maxval = byte_maxval;

    std::span<const unsigned char> contents() const {
        return {bytes.get(), static_cast<std::size_t>(length)};
    }
    // The width x height samples, a byte each but for two_byte_kept; bytes after them (a further
    // image, a stray line feed) are not the image's.
    std::span<const unsigned char> raster() const {
        return contents().subspan(static_cast<std::size_t>(raster_offset),
                                  static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    }
    // The samples as raster() gives them, or two bytes each for two_byte_kept.
    std::span<const unsigned char> samples() const {
        return contents().subspan(static_cast<std::size_t>(raster_offset),
                                  raster().size() * (kind == raster_kind::two_byte_kept ? 2 : 1));
    }
};

} // namespace pgmembed
