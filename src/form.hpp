#pragma once

#include "text_block.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pgmembed {

// How the C source spells the array's samples. Each form is a unit of its own (form_<name>.cpp)
// behind the interface below; the option that chooses it is a row of the options table.
enum class output_form {
    numbers,     // a list of numbers: C and C++, any compiler
    strings,     // --strings: C string literals, for C compilers
    cxx_strings, // --cxx-strings: the assembler's string lines in an asm statement, for C++
};

// The array that a form defines.
struct form_array {
    std::string_view name;       // its C name, "<prefix>data"
    std::string_view declarator; // "[const ]unsigned char <prefix>data[<size>]"
    std::size_t size;            // its bytes
    bool read_only;
    std::uint32_t align;                     // 0: the compiler's
    std::optional<std::string_view> section; // without it, the compiler's
};

// A form's text for one array, in the places of the frame that all forms share.
struct form_text {
    std::string begin; // after the head comment: a guard that stops other compilers, or nothing
    std::string head;  // the array's definition, placement included, up to its first sample
    std::string tail;  // after its last sample, to the end of the definition
    std::string end;   // the file's last lines, which close what begin opened
};

class form {
  public:
    virtual ~form() = default;

    virtual form_text text(const form_array& array) const = 0;

    // Whether the file declares the array and the structure extern before it defines them
    // whatever the options ask for (the C source declares them anyway for --const and --header).
    virtual bool declares() const = 0;

    // The exact length of the text that write_rows makes of samples (1 or more).
    virtual std::uint64_t rows_length(std::span<const unsigned char> samples) const = 0;

    // The samples, from the first one's text to the last one's.
    virtual void write_rows(text_block& out, std::span<const unsigned char> samples) const = 0;

    // The room that write_rows needs behind the block (text_block): its longest row, and the
    // bytes that it stores past a row.
    virtual std::size_t row_room() const = 0;
};

// The unit of a form.
const form& form_of(output_form value);

} // namespace pgmembed
