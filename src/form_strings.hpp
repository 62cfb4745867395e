#pragma once

#include "form.hpp"

#include <cstddef>
#include <string_view>

namespace pgmembed {

// The --strings form: the array's initialiser as C string literals of exactly the array's
// length, which C compilers read many times faster than a list of numbers. The pieces below are
// the only text that form adds around the declarations.
const form& strings_form();

// After the head comment, before everything else. The array is initialised by a string of
// exactly its length, which C++ refuses, and its literal runs past the 65,535 bytes that
// Microsoft's compiler takes (C1091; clang-cl has no such limit). There the file says what to
// do instead, and the rest of it is skipped, so that no second, stranger error follows.
inline constexpr std::string_view strings_begin =
    "#if defined(__cplusplus) || (defined(_MSC_VER) && !defined(__clang__))\n"
    "#error \"this file holds its image as C string literals (pgmembed --strings): compile it as "
    "C, or convert the image again without --strings\"\n"
    "#else\n";
inline constexpr std::string_view strings_end = "\n#endif\n";

// Around the array's definition only, with its placement between the pragmas and the
// attribute. -pedantic warns of a string longer than C89's 509 or C99's 4095 characters, which
// every clang, also one for the MSVC ABI that does not define __GNUC__, and gcc from 4.6 can be
// told to ignore by name; an older compiler that defines __GNUC__ (pcc defines 4.3) stops at the
// push. clang 21 and gcc 15 warn of a string that leaves no room for its terminating zero under
// -Wextra, a warning that older ones do not know by name (and naming it would be an error under
// -Werror); the nonstring attribute, where there is one, says that no zero is meant. It comes
// last, just before the declaration: clang drops it if a #pragma section stands in between.
inline constexpr std::string_view strings_array_begin =
    "#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ * 100 + __GNUC_MINOR__ >= 406)\n"
    "#pragma GCC diagnostic push\n"
    "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
    "#endif\n";
inline constexpr std::string_view strings_attribute = "#if defined(__has_attribute)\n"
                                                      "#if __has_attribute(nonstring)\n"
                                                      "__attribute__((nonstring))\n"
                                                      "#endif\n"
                                                      "#endif\n";
inline constexpr std::string_view strings_array_end =
    "#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ * 100 + __GNUC_MINOR__ >= 406)\n"
    "#pragma GCC diagnostic pop\n"
    "#endif\n";

// Samples a line: a line of 32 is 133 characters at most, well within the 509 that C89 promises.
inline constexpr std::size_t string_row_samples = 32;
inline constexpr std::size_t string_row_length = 2 + 4 * string_row_samples + 1;

// Writes one line of count samples (1 to string_row_samples), "\t\"\\x??...\\x??\"", every
// sample as a hexadecimal escape of two digits, to out, and returns its end. An escape is never
// followed by a hexadecimal digit of the same literal, and no quote, backslash or trigraph can
// arise from a sample. The line's end, a line feed or the ";" of the last, is the caller's.
char* string_row(char* out, const unsigned char* samples, std::size_t count);

// A whole line, with its line feed.
inline constexpr std::size_t string_line_length = string_row_length + 1;

// Writes lines lines of string_row_samples samples each to out, each as string_row writes it and
// ended by a line feed, and returns the end of the last.
char* string_rows(char* out, const unsigned char* samples, std::size_t lines);

} // namespace pgmembed
