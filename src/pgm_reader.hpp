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

// How many of a file's first bytes begins_like_pgm looks at.
inline constexpr std::size_t pgm_head_length = 2;

// Whether a file that begins with head (its first pgm_head_length bytes, or all of a shorter
// file) is what parse_pgm takes as the start of an image, and so a file to be kept from being
// overwritten: "P5", whatever follows, so also one with two-byte samples or one that parse_pgm
// then refuses.
bool begins_like_pgm(std::string_view head);

// From pos, the index just past the next line feed and past any comment lines ("#" to the next
// line feed) that follow it. Fails as not a pgm where a zero byte or the end comes before a line
// feed.
std::size_t skip_header_line(std::span<const unsigned char> bytes, std::size_t pos,
                             std::string_view path);

} // namespace pgmembed
