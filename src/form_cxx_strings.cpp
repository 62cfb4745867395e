#include "form_cxx_strings.hpp"

#include "byte_texts.hpp"
#include "placement.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace pgmembed {
namespace {

// A line of the asm statement: a tab and, as a C++ string literal, the directive after a tab,
// or a label alone.
void line(std::string& text, std::string_view directive, bool label = false) {
    text += label ? "\t\"" : "\t\"\\t";
    for (const char c : directive) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    text += "\\n\"\n";
}

enum class object_format { elf, mach_o, coff };

// The lines that align the array and define its symbol, label, after its section is opened.
// The compiler that reads the header assumes the alignment that its ABI gives an array of the
// size it declares, 16 for 16 bytes or more on x86-64, and clang++ -O2 reads the array with
// aligned loads; an assembler aligns to nothing unasked. So the array takes at least
// assembler_min_align on every target, whatever its size and ABI.
// No predefined macro tells the statement that -fvisibility=hidden is on, and the compiler gives
// a symbol that asm defines none: under PGMEMBED_HIDDEN the array is hidden in its shared
// library, as the compiler's own objects are. COFF needs nothing: a DLL exports nothing unasked.
void define(std::string& text, const form_array& array, std::string_view label,
            object_format format) {
    const bool elf = format == object_format::elf;
    line(text, ".balign " + std::to_string(std::max(array.align, assembler_min_align)));
    line(text, ".globl " + std::string(label));
    if (format != object_format::coff) {
        text += "#ifdef PGMEMBED_HIDDEN\n";
        line(text, (elf ? ".hidden " : ".private_extern ") + std::string(label));
        text += "#endif\n";
    }
    if (elf) {
        line(text, ".type " + std::string(label) + ", %object");
        line(text, ".size " + std::string(label) + ", " + std::to_string(array.size));
    }
    line(text, std::string(label) + ":", true);
}

// Each object format spells the section and the symbol its own way:
// - ELF takes the symbol's type and size, which the linker and debuggers read; "%object" is the
//   spelling that ARM's assembler reads too, where '@' begins a comment.
// - Mach-O takes a segment and a section, and puts '_' before every C name.
// - COFF has no symbol sizes; 32-bit x86 puts '_' before every C name. GNU as for COFF has no
//   .pushsection: there the statement ends in .text, the section that GCC opens at the start of
//   every file and is in when it writes its top-level asm statements first (assembler_tail).
// Clang reads the whole file as GCC does, pragmas included; other compilers stop before.
std::string assembler_head(const form_array& array) {
    const std::string name(array.name);
    const auto section = [&](std::string_view usual) {
        return std::string(array.section ? *array.section : usual);
    };
    const bool ro = array.read_only;
    std::string text = segment_guard(array) +
                       "#pragma GCC diagnostic push\n"
                       "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
                       "__asm__(\n#if defined(__ELF__)\n";
    line(text, ".pushsection " + section(ro ? ".rodata" : ".data") +
                   (ro ? ",\"a\",%progbits" : ",\"aw\",%progbits"));
    define(text, array, name, object_format::elf);
    text += "#elif defined(__APPLE__) && defined(__MACH__)\n";
    line(text, ".pushsection " + section(ro ? "__TEXT,__const" : "__DATA,__data"));
    define(text, array, "_" + name, object_format::mach_o);
    text += "#elif defined(_WIN32) || defined(__CYGWIN__)\n#if defined(__clang__)\n";
    // GNU as warns of flags given to its own .data, which it knows.
    const std::string coff = array.section
                                 ? std::string(*array.section) + (ro ? ",\"dr\"" : ",\"dw\"")
                             : ro ? ".rdata,\"dr\""
                                  : ".data";
    line(text, ".pushsection " + coff);
    text += "#else\n";
    line(text, ".section " + coff);
    text += "#endif\n#if defined(__i386__) || defined(_M_IX86)\n";
    define(text, array, "_" + name, object_format::coff);
    text += "#else\n";
    define(text, array, name, object_format::coff);
    text += "#endif\n#else\n#error \"pgmembed --cxx-strings writes for ELF, Mach-O and COFF "
            "objects only: convert the image again without --cxx-strings\"\n#endif\n";
    return text;
}

std::string assembler_tail(const form_array& array) {
    std::string text = "#if (defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__)\n";
    line(text, ".text");
    text += "#else\n";
    line(text, ".popsection");
    text += "#endif\n);\n#pragma GCC diagnostic pop\n";
    // Where GCC writes the statement among other objects in their order (-fno-toplevel-reorder,
    // and the default at -O0), it still takes itself to be in the section of the object before
    // it, which may be .data: a writable object after it would then go into .text. An object in
    // a section of its own makes GCC name the section again before each object that follows.
    text += "#if (defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__)\n"
            "static const char pgmembed_";
    text.append(array.name)
        .append("_end[1] __attribute__((used, section(\".rdata$pgmembed\"))) "
                "= {0};\n#endif\n");
    return text;
}

// "\\x??" for every byte value.
constexpr auto escape_table = byte_texts<8>("\\\\x");

class cxx_strings final : public form {
  public:
    form_text text(const form_array& array) const override {
        return {std::string(assembler_begin), assembler_head(array), assembler_tail(array),
                std::string(assembler_end)};
    }

    // The asm statement defines the array under its C name, which these declarations give.
    bool declares() const override { return true; }

    // assembler_row_samples samples a line, the last line holding the rest.
    std::uint64_t rows_length(std::span<const unsigned char> samples) const override {
        const std::uint64_t n = samples.size();
        const std::uint64_t lines = (n + assembler_row_samples - 1) / assembler_row_samples;
        return lines * (assembler_row_length - 5 * assembler_row_samples) + 5 * n;
    }

    // The whole lines straight into the block, the last one, of fewer, through a line of its own.
    void write_rows(text_block& out, std::span<const unsigned char> samples) const override {
        samples = out.rows(samples, assembler_row_samples, assembler_row_length, 0, assembler_rows);
        if (samples.empty())
            return;
        char line[assembler_row_length];
        const char* end = assembler_row(line, samples.data(), samples.size());
        out.append(std::string_view(line, static_cast<std::size_t>(end - line)));
    }

    std::size_t row_room() const override { return assembler_row_length; }
};

} // namespace

const form& cxx_strings_form() {
    static const cxx_strings form;
    return form;
}

namespace {

constexpr std::string_view row_head = "\t\"\\t.ascii \\\"";
constexpr std::string_view row_tail = "\\\"\\n\"\n";

// The escape of a sample as one 8-byte store, whose last 3 bytes the next escape, or the line's
// tail, overwrites. At 4096 x 4096 this took 0.83 of the time of exact 5-byte copies to a new
// file on ext4 and 0.68 to /dev/null (paired medians of 201 and 101 rounds).
char* escape(char* p, unsigned char sample) {
    std::memcpy(p, escape_table[sample].data(), 8);
    return p + 5;
}

} // namespace

char* assembler_row(char* p, const unsigned char* samples, std::size_t count) {
    std::memcpy(p, row_head.data(), row_head.size());
    p += row_head.size();
    for (std::size_t k = 0; k < count; ++k)
        p = escape(p, samples[k]);
    std::memcpy(p, row_tail.data(), row_tail.size());
    return p + row_tail.size();
}

char* assembler_rows(char* p, const unsigned char* s, std::size_t lines) {
    static_assert(assembler_row_samples % 8 == 0);
    for (std::size_t l = 0; l < lines; ++l) {
        std::memcpy(p, row_head.data(), row_head.size());
        p += row_head.size();
        for (std::size_t g = 0; g < assembler_row_samples / 8; ++g, s += 8) {
            // The samples are copied out first, eight at a time: the stores through p could
            // alias them.
            unsigned char samples[8];
            std::memcpy(samples, s, 8);
            for (const unsigned char sample : samples)
                p = escape(p, sample);
        }
        std::memcpy(p, row_tail.data(), row_tail.size());
        p += row_tail.size();
    }
    return p;
}

} // namespace pgmembed
