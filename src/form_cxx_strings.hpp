#pragma once

#include "form.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pgmembed {

// The --cxx-strings form: the array is defined by a top-level asm statement whose
// lines are assembler string directives, which C++ compilers pass to the assembler as one string.
// GCC and Clang read it about as fast as a C compiler reads the --strings form, where a list of
// numbers takes them 15 times as long, and C++ has no string literal of exactly the array's
// length. The array has exactly its size at its symbol, as the header declares it.
const form& cxx_strings_form();

// After the head comment, before everything else: other compilers, and C, stop at an #error.
// The asm statement is GCC's and Clang's; the declarations before it are C++ only.
inline constexpr std::string_view assembler_begin =
    "#if !defined(__cplusplus) || !(defined(__GNUC__) || defined(__clang__))\n"
    "#error \"this file holds its image as assembler lines (pgmembed --cxx-strings): compile it "
    "as C++ with GCC or Clang, or convert the image again without --cxx-strings\"\n"
    "#else\n";
inline constexpr std::string_view assembler_end = "\n#endif\n";

// The least alignment of the array, which --align raises and nothing lowers.
inline constexpr std::uint32_t assembler_min_align = 16;

// Samples a line: a line of 256 is 1,299 characters. Measured at 16 MiB against lines of 32, g++
// and clang++ 14 and 22 compile the file in 0.77 to 0.86 of the time (paired medians of seven
// rounds); lines of 1,024 gain no more.
inline constexpr std::size_t assembler_row_samples = 256;
inline constexpr std::size_t assembler_row_length = 19 + 5 * assembler_row_samples;

// Writes one line of count samples (1 to assembler_row_samples) to out, with its line feed, and
// returns its end. For the samples 0x22 and 0x91 the line is a tab and the C++ string literal
// "\t.ascii \"\\x22\\x91\"\n", which holds the assembler line <tab>.ascii "\x22\x91". An escape
// is always followed by a backslash or the closing quote, since the assembler takes every
// hexadecimal digit after "\x".
char* assembler_row(char* out, const unsigned char* samples, std::size_t count);

// Writes lines whole lines of assembler_row_samples samples each, of assembler_row_length bytes
// each, to out, and returns the end of the last.
char* assembler_rows(char* out, const unsigned char* samples, std::size_t lines);

} // namespace pgmembed
