#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace pgmembed {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
// A block from the C library's heap.
using byte_buffer = std::unique_ptr<unsigned char[], free_deleter>;

// A block for the length bytes of an input, or null if it cannot be had. A large one is made
// of whole huge pages where the system has them: reading 16 MiB into it then takes 8 page faults
// rather than 4096. Its bytes are left as they are; the read fills them.
byte_buffer allocate_input(std::size_t length);

// A binary greyscale PGM ("P5") file, whole in memory, with its header read.
struct pgm_image {
    byte_buffer bytes;       // the file's complete contents
    std::int32_t length = 0; // the number of bytes: the file's size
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
pgm_image read_pgm(byte_buffer bytes, std::int32_t length, std::string_view path);

// Fills buffer from fd, read after read, until it is full. An error, or the end of the file
// before the buffer is full, fails with the report for path.
void read_exactly(int fd, std::span<unsigned char> buffer, std::string_view path);

// From pos, the index just past the next line feed and past any comment lines ("#" to the next
// line feed) that follow it. Fails as not a pgm where a zero byte or the end comes before a line
// feed.
std::size_t skip_header_line(std::span<const unsigned char> bytes, std::size_t pos,
                             std::string_view path);

} // namespace pgmembed
