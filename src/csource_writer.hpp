#pragma once

#include "file_contents.hpp"
#include "output_sink.hpp"
#include "pgm_image.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pgmembed {

// The longest prefix of the generated names, made or given.
inline constexpr std::size_t max_name_length = 31;

// The largest alignment of the array that may be asked for.
inline constexpr std::uint32_t max_alignment = 4096;

// The prefix of the generated names: the input path's first max_name_length bytes, cut before
// the first '.', with every byte but an ASCII letter, digit or '_' made '_', and a '_' put before
// a leading digit, the whole cut to max_name_length characters again, so that it is empty or a
// name that --name takes.
std::string identifier_prefix(std::string_view input_path);

// Whether name may be given as the prefix: a C identifier of at most max_name_length characters.
bool is_valid_name(std::string_view name);

// The alignment that text asks for: a power of two from 1 to max_alignment, in decimal digits
// only.
std::optional<std::uint32_t> parse_alignment(std::string_view text);

// Whether name may be given as the array's section: ASCII letters, digits, '_' and '.', with at
// most one ',' between two of them (a Mach-O segment and its section). Any other byte could end
// the name early in the assembler's input or in a build file: '#' and '@' begin a comment there.
bool is_valid_section(std::string_view name);

// A path as it is printed inside the comment block: "*/" and "/*" are broken by a backslash,
// a backslash is doubled, a line feed and a carriage return become "\n" and "\r", and a '?'
// after a '?' becomes "\?", so no trigraph forms. Every other byte stays as it is.
std::string comment_escape(std::string_view path);

// How the C source declares the image.
struct csource_options {
    std::optional<std::string_view> name; // the prefix; without it, made from the input path
    bool read_only = false;               // the array and the structure const
    // Both names declared extern "C" for C++ before they are defined, as a header declares them:
    // on the MSVC ABI a C++ object's name is decorated with its type, so that C++ code that uses
    // the header would otherwise not link against the file compiled as C++.
    bool c_linkage = false;
    bool strings = false;                      // the samples as string literals: a file for C only
    std::uint32_t align = 0;                   // the array's alignment in bytes; 0: the compiler's
    std::optional<std::string_view> section{}; // the array's section; without it, the compiler's
    // Instead of strings, the samples as the assembler's string lines in a top-level asm
    // statement: a file for C++ with GCC or Clang.
    bool cxx_strings = false;
    // How the comments of the C source and the header name the input; without it, by its path.
    // The prefix is made from the path all the same.
    std::optional<std::string_view> input_name{};
};

// The C source of one image. Making it takes every allocation that the text needs (the names,
// the escaped paths and the output buffer), so that a run that is short of memory fails before
// it truncates the output; write then only formats and hands on the text. The image must outlive
// it.
class csource {
  public:
    csource(std::string_view output_path, std::string_view input_path, const pgm_image& image,
            const csource_options& options = {});

    // Hands the whole text to sink, in blocks of up to a megabyte.
    void write(output_sink& sink);

    // The exact length in bytes of the text that write hands on.
    std::uint64_t length();

    // The text of a header, at header_path, that declares what the C source defines.
    std::string header(std::string_view header_path) const;

  private:
    const pgm_image& image_;
    csource_options options_;
    std::string prefix_;
    std::string array_;       // "[const ]unsigned char <prefix>data[<samples>]"
    std::string structure_;   // "[const ]struct pgmdata <prefix>pgm"
    std::string placement_;   // the lines before the array's definition that align and place it
    std::string output_path_; // escaped for the comment
    std::string input_name_;  // the input as the comments name it, escaped
    std::unique_ptr<char[], free_deleter> buffer_; // block_ bytes and hex_row_slack
    std::size_t block_;
    // --cxx-strings: the asm statement up to the samples, and from them.
    std::string assembler_head_;
    std::string assembler_tail_;
};

} // namespace pgmembed
