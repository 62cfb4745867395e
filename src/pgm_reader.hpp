#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace pgmembed {

// A binary greyscale PGM ("P5") file, whole in memory, with its header read.
struct pgm_image {
    std::unique_ptr<unsigned char[]> bytes; // the file's complete contents
    std::int32_t length = 0;                // the number of bytes: the file's size
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t raster_offset = 0; // index of the first raster byte; 0 < raster_offset <= length

    std::span<const unsigned char> contents() const {
        return {bytes.get(), static_cast<std::size_t>(length)};
    }
    std::span<const unsigned char> raster() const { return contents().subspan(raster_offset); }
};

// Reads the file at path whole and reads its header. Throws pgmembed::error with the finished
// message on any failure.
pgm_image load_pgm(const char* path);

// Reads the header of a file already in memory; path is only used in the message. Takes
// ownership of the length bytes.
pgm_image read_pgm(std::unique_ptr<unsigned char[]> bytes, std::int32_t length,
                   std::string_view path);

// Fills buffer from fd, read after read, until it is full. An error, or the end of the file
// before the buffer is full, fails with the report for path.
void read_exactly(int fd, std::span<unsigned char> buffer, std::string_view path);

// From pos, the index just past the next line feed and past any comment lines ("#" to the next
// line feed) that follow it. Fails as not a pgm where a zero byte or the end comes before a line
// feed.
std::size_t skip_header_line(std::span<const unsigned char> bytes, std::size_t pos,
                             std::string_view path);

} // namespace pgmembed
