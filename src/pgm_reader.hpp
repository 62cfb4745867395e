#pragma once

#include "pgm_image.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace pgmembed {

// Parses the header of a file already in memory, taking ownership of its bytes; path is only
// used in the message. Throws pgmembed::error with the finished message where the file is not a
// binary PGM.
pgm_image parse_pgm(file_contents file, std::string_view path);

// From pos, the index just past the next line feed and past any comment lines ("#" to the next
// line feed) that follow it. Fails as not a pgm where a zero byte or the end comes before a line
// feed.
std::size_t skip_header_line(std::span<const unsigned char> bytes, std::size_t pos,
                             std::string_view path);

} // namespace pgmembed
