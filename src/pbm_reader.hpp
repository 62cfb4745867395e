#pragma once

#include "pgm_image.hpp"

#include <string_view>

namespace pgmembed {

// Whether a file that begins with head (its first two bytes, or all of a shorter file) is taken
// as a PBM: "P4" or "P1", whatever follows.
bool begins_like_pbm(std::string_view head);

// Reads a PBM file ("P4" binary or "P1" plain) already in memory, taking ownership of its bytes,
// as Netpbm reads it: an image of maxval 1, a byte a pixel, whose white (PBM's 0) is 1, or, with
// scale, of maxval 255, white 255. path is only used in the messages. Throws pgmembed::error with
// the finished message where the file is not a PBM that can be embedded.
pgm_image parse_pbm(file_contents file, std::string_view path, bool scale = false);

} // namespace pgmembed
