#pragma once

#include "pgm_image.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pgmembed {

// A binary image of fewer bytes is not one, whichever way its header is read.
inline constexpr std::size_t min_binary_length = 12;

// What a header says, before the dimensions, the maxval or the raster are checked.
struct pgm_header {
    bool plain = false; // "P2", samples in decimal; otherwise "P5", samples in bytes
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t maxval = 0; // 65536 for any larger number
    std::size_t raster = 0;   // where the samples begin (for "P2", their text)
};

// The header of a "P5" file as the line rule reads it: a magic line with no number right after
// the magic (that header is Netpbm's), a dimension line that begins with the width and the
// height, and a maxval line that is a number alone, each line followed by comment lines but the
// last, the raster right after it. Nothing where this rule refuses the header; where it gives
// one, it alone says how the file is read.
std::optional<pgm_header> line_rule_header(std::string_view file);

// The header as Netpbm reads it: "P5" or "P2", then the width, the height and the maxval in
// decimal digits, each after white space and comments. "P5" takes it only where the maxval is
// followed directly by a line feed, so that both readings put the raster in the same place.
std::optional<pgm_header> netpbm_header(std::string_view file);

struct read_options {
    bool scale = false; // map samples of any maxval to 0-255
    // For packing: every sample checked against the maxval and kept at its own depth, two bytes
    // each above 255, with scale ignored.
    bool exact = false;
    bool checked = false; // every sample checked against the maxval, whichever rule read the header
};

// Reads a PGM file (or a PBM file, see parse_pbm) already in memory, taking ownership of its bytes;
// path is only used in the messages. A "P2" file, or one read with scale, has its samples decoded
// into its own bytes. Throws pgmembed::error with the finished message where the file is not a PGM
// that can be embedded.
pgm_image parse_pgm(file_contents file, std::string_view path, read_options options = {});

// How many of a file's first bytes begins_like_pgm looks at.
inline constexpr std::size_t pgm_head_length = 2;

// Whether a file that begins with head (its first pgm_head_length bytes, or all of a shorter
// file) is what parse_pgm takes as the start of an image, and so a file to be kept from being
// overwritten: "P5" or "P2", whatever follows, so also one with two-byte samples or one that
// parse_pgm then refuses.
bool begins_like_pgm(std::string_view head);

} // namespace pgmembed
