#pragma once

#include "form.hpp"

#include <cstddef>

namespace pgmembed {

// The list of numbers, the form without options: "0x??" for each sample, eight a row, which
// every C and C++ compiler reads.
const form& numbers_form();

// A row of eight samples as the generated array holds it: "\t0x??, 0x??, ... 0x??,\n".
inline constexpr std::size_t hex_row_length = 49;
// How far past its last row hex_rows may store.
inline constexpr std::size_t hex_row_slack = 2;

// Writes rows rows of eight samples each to out and returns the end of the last row. The bytes
// up to hex_row_slack past it may be overwritten.
char* hex_rows(char* out, const unsigned char* samples, std::size_t rows);

} // namespace pgmembed
