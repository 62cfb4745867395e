#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pgmembed {

// The text of the --cxx-strings form: the array is defined by a top-level asm statement whose
// lines are assembler string directives, which C++ compilers pass to the assembler as one string.
// GCC and Clang read it about as fast as a C compiler reads the --strings form, where a list of
// numbers takes them 15 times as long, and C++ has no string literal of exactly the array's
// length. The array has exactly its size at its symbol, as the header declares it.

// After the head comment, before everything else: other compilers, and C, stop at an #error.
// The asm statement is GCC's and Clang's; the declarations before it are C++ only.
inline constexpr std::string_view assembler_begin =
    "#if !defined(__cplusplus) || !(defined(__GNUC__) || defined(__clang__))\n"
    "#error \"this file holds its image as assembler lines (pgmembed --cxx-strings): compile it "
    "as C++ with GCC or Clang, or convert the image again without --cxx-strings\"\n"
    "#else\n";
inline constexpr std::string_view assembler_end = "\n#endif\n";

// Where and how the array is defined.
struct assembler_array {
    std::string_view name; // the array's C name
    std::size_t size;      // its samples
    bool read_only;
    std::uint32_t align;                     // 0 for none
    std::optional<std::string_view> section; // without it, the usual data or read-only data
};

// The head of the asm statement: "__asm__(" and, for each object format, the lines that open the
// array's section, align it and define its symbol, under -Woverlength-strings turned off.
std::string assembler_head(const assembler_array& array);

// The end of the asm statement: the lines that leave the section, ");", the warning back on,
// and for GCC on COFF an object of one byte after it.
std::string assembler_tail(const assembler_array& array);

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
