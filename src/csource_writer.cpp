#include "csource_writer.hpp"

#include "assembler_rows.hpp"
#include "decimal.hpp"
#include "error.hpp"
#include "hex_rows.hpp"
#include "string_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pgmembed {
namespace {

bool is_identifier_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Room for size characters in text, or the failure that names the size.
void reserve(std::string& text, std::size_t size) {
    try {
        text.reserve(size);
    } catch (const std::bad_alloc&) {
        throw out_of_memory(size + 1);
    }
}

// Blocks of 1 MiB: see Performance in README.md for the time saved, and for why a row that would
// cross the end of a block is not carried into the next.
constexpr std::size_t block_size = std::size_t{1} << 20;

// Collects the text in a block and hands it to the sink whenever the block is full or the next
// row would not fit, and at the end. Nothing is written on destruction: after a failure, no more
// output must appear.
class text_buffer {
  public:
    // data holds size bytes, and hex_row_slack more for the stores of hex_rows.
    text_buffer(output_sink& sink, char* data, std::size_t size)
        : sink_(sink), data_(data), size_(size) {}

    // Where the next bytes go, and how many fit before the block is full.
    char* cursor() const { return data_ + used_; }
    std::size_t room() const { return size_ - used_; }
    void commit(char* end) {
        used_ = static_cast<std::size_t>(end - data_);
        if (used_ == size_)
            flush();
    }

    void append(std::string_view text) {
        while (!text.empty()) {
            const std::size_t n = std::min(text.size(), room());
            std::memcpy(cursor(), text.data(), n);
            text.remove_prefix(n);
            commit(cursor() + n);
        }
    }
    void append(std::int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    void flush() {
        if (used_ > 0)
            sink_.write(std::string_view(data_, used_));
        used_ = 0;
    }

  private:
    output_sink& sink_;
    char* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// Writes the rows that fit into out, after a flush if none does, of those that
// rows(out, samples, count) makes of row_samples samples and row_length bytes each, and returns
// how many bytes of raster they took.
std::size_t format_rows(text_buffer& out, std::span<const unsigned char> raster,
                        std::size_t row_samples, std::size_t row_length,
                        char* (*rows)(char*, const unsigned char*, std::size_t)) {
    if (out.room() < row_length)
        out.flush();
    const std::size_t count = std::min(raster.size() / row_samples, out.room() / row_length);
    out.commit(rows(out.cursor(), raster.data(), count));
    return count * row_samples;
}

// The list of numbers: rows of eight; every row but the last ends in ",\n", and the last holds
// one to eight values and no comma.
void format_number_rows(text_buffer& out, std::span<const unsigned char> raster) {
    while (raster.size() > 8)
        raster = raster.subspan(
            format_rows(out, raster.first(raster.size() - 1), 8, hex_row_length, hex_rows));
    for (std::size_t k = 0; k < raster.size(); ++k) {
        out.append(k == 0 ? "\t" : ", ");
        out.append(std::string_view(hex_value(raster[k]), 4));
    }
}

// The initialiser of the --strings form and the ";" after it: string_row_samples samples a line,
// the last line holding the rest.
void format_string_rows(text_buffer& out, std::span<const unsigned char> raster) {
    while (raster.size() > string_row_samples)
        raster = raster.subspan(format_rows(out, raster.first(raster.size() - 1),
                                            string_row_samples, string_line_length, string_rows));
    char line[string_row_length + 2];
    char* end = string_row(line, raster.data(), raster.size());
    *end++ = ';';
    *end++ = '\n';
    out.append(std::string_view(line, static_cast<std::size_t>(end - line)));
}

// The samples of the --cxx-strings form, assembler_row_samples a line: the whole lines straight
// into the block, the last one, of fewer, through a line of its own.
void format_assembler_rows(text_buffer& out, std::span<const unsigned char> raster) {
    while (raster.size() >= assembler_row_samples)
        raster = raster.subspan(
            format_rows(out, raster, assembler_row_samples, assembler_row_length, assembler_rows));
    if (raster.empty())
        return;
    char line[assembler_row_length];
    const char* end = assembler_row(line, raster.data(), raster.size());
    out.append(std::string_view(line, static_cast<std::size_t>(end - line)));
}

// The lines that go before the definition of the array named array to align it and put it in its
// section, in the spelling each compiler knows; nothing without either. A compiler that knows
// none of them stops at an #error, so that a request is never dropped. Only the definition carries
// them: the header's declarations need not (C11 6.7.5, C++11 [dcl.align]), so it is the same
// whatever the placement.
std::string placement(std::string_view array, const csource_options& options) {
    if (options.align == 0 && !options.section)
        return {};
    const std::string align = std::to_string(options.align);
    std::string text;
    reserve(text, 512 + 3 * array.size() + 4 * (options.section ? options.section->size() : 0));
    text += "#if defined(_MSC_VER)\n";
    if (options.section) {
        // The section takes its access from the pragma, and the compiler refuses an object
        // whose own access differs.
        text.append("#pragma section(\"").append(*options.section);
        text.append(options.read_only ? "\", read)\n" : "\", read,write)\n");
        text.append("__declspec(allocate(\"").append(*options.section).append("\"))");
        text += options.align != 0 ? " " : "\n";
    }
    if (options.align != 0)
        text.append("__declspec(align(").append(align).append("))\n");
    // GCC and Clang make the section "a" for a const object and "aw" for a writable one.
    text += "#elif defined(__GNUC__) || defined(__clang__)\n__attribute__((";
    if (options.align != 0)
        text.append("aligned(").append(align).append(")").append(options.section ? ", " : "");
    if (options.section)
        text.append("section(\"").append(*options.section).append("\")");
    text += "))\n";
    if (!options.section) {
        text.append("#elif defined(__cplusplus) && __cplusplus >= 201103L\nalignas(").append(align);
        text.append(")\n#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && "
                    "__STDC_VERSION__ >= 201112L\n_Alignas(")
            .append(align)
            .append(")\n");
    }
    text.append("#else\n#error \"this compiler is not known to ");
    if (options.align != 0)
        text.append("align ").append(array).append(" to ").append(align).append(" bytes");
    if (options.align != 0 && options.section)
        text += " or to ";
    if (options.section)
        text.append("put ").append(array).append(" in section ").append(*options.section);
    text += "\"\n#endif\n";
    return text;
}

} // namespace

std::string identifier_prefix(std::string_view input_path) {
    std::string_view cut = input_path.substr(0, max_name_length);
    cut = cut.substr(0, cut.find('.'));
    std::string prefix;
    reserve(prefix, cut.size() + 1);
    if (!cut.empty() && cut[0] >= '0' && cut[0] <= '9')
        prefix += '_';
    for (const char c : cut.substr(0, max_name_length - prefix.size()))
        prefix += is_identifier_byte(static_cast<unsigned char>(c)) ? c : '_';
    return prefix;
}

std::string comment_escape(std::string_view path) {
    std::string out;
    reserve(out, 2 * path.size());
    char previous = 0;
    for (const char c : path) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '/':
            out += previous == '*' ? "\\/" : "/";
            break;
        case '*':
            out += previous == '/' ? "\\*" : "*";
            break;
        case '?':
            out += previous == '?' ? "\\?" : "?";
            break;
        default:
            out += c;
        }
        previous = c;
    }
    return out;
}

bool is_valid_name(std::string_view name) {
    if (name.empty() || name.size() > max_name_length || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_identifier_byte(static_cast<unsigned char>(c)); });
}

std::optional<std::uint32_t> parse_alignment(std::string_view text) {
    const auto number = leading_decimal(text, max_alignment);
    if (!number || number->length != text.size())
        return std::nullopt;
    const auto value = static_cast<std::uint32_t>(number->value);
    if (value == 0 || value > max_alignment || (value & (value - 1)) != 0)
        return std::nullopt;
    return value;
}

bool is_valid_section(std::string_view name) {
    const std::size_t comma = name.find(',');
    if (comma != std::string_view::npos &&
        (comma == 0 || comma + 1 == name.size() || name.find(',', comma + 1) != name.npos))
        return false;
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return is_identifier_byte(static_cast<unsigned char>(c)) || c == '.' || c == ',';
    });
}

csource::csource(std::string_view output_path, std::string_view input_path, const pgm_image& image,
                 const csource_options& options)
    : image_(image), options_(options),
      prefix_(options.name ? std::string(*options.name) : identifier_prefix(input_path)),
      output_path_(comment_escape(output_path)),
      input_name_(comment_escape(options.input_name.value_or(input_path))) {
    // The two declarators, which the definitions and the header's declarations share.
    const std::string_view qualifier = options_.read_only ? "const " : "";
    reserve(array_, 48 + prefix_.size());
    reserve(structure_, 48 + prefix_.size());
    array_.append(qualifier).append("unsigned char ").append(prefix_).append("data[");
    array_.append(std::to_string(image.raster().size())).append("]");
    structure_.append(qualifier).append("struct pgmdata ").append(prefix_).append("pgm");
    // The asm statement of --cxx-strings places the array itself.
    if (!options.cxx_strings)
        placement_ = placement(prefix_ + "data", options);
    else {
        const std::string name = prefix_ + "data";
        const assembler_array array{name, image.raster().size(), options.read_only, options.align,
                                    options.section};
        assembler_head_ = assembler_head(array);
        assembler_tail_ = assembler_tail(array);
    }
    // A block of block_size, or less where the whole text fits in less: a row of eight takes 49
    // bytes, so 7 a sample is more than enough, and 512 more than the fixed parts take.
    const std::uint64_t text = 512 + std::uint64_t{7} * image.raster().size() +
                               output_path_.size() + input_name_.size() +
                               3 * (array_.size() + structure_.size()) + placement_.size() +
                               assembler_head_.size() + assembler_tail_.size();
    block_ = static_cast<std::size_t>(std::min<std::uint64_t>(text, block_size));
    buffer_.reset(static_cast<char*>(std::malloc(block_ + hex_row_slack)));
    if (!buffer_)
        throw out_of_memory(block_ + hex_row_slack);
}

namespace {

// The one declaration of the type, which every generated file and header repeats under the guard.
constexpr std::string_view struct_declaration =
    "#ifndef __STRUCT_PGMDATA__\n#define __STRUCT_PGMDATA__\n\n"
    "struct pgmdata\n{\n\tint width, height;\n\tunsigned char *data;\n};\n\n"
    "#endif\n";

// The header's declarations are in a block of C linkage, so that they agree with the definitions
// on every compiler.
constexpr std::string_view c_linkage_begin = "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
constexpr std::string_view c_linkage_end = "#ifdef __cplusplus\n}\n#endif\n";

// Under --const the structure's pointer, which is not const, so that every generated file
// declares the same type, takes the const array. C++ writes that as a const_cast, which
// -Wold-style-cast and -Wcast-qual allow. C can only write it as a cast, so GCC's and Clang's
// -Wcast-qual, which every version of both knows, is turned off around the structure alone
// (push and pop came with GCC 4.6); other compilers see the plain cast.
constexpr std::string_view gnu_c =
    "#if defined(__GNUC__) && !defined(__cplusplus) && "
    "(__GNUC__ * 100 + __GNUC_MINOR__ >= 406 || defined(__clang__))\n";
constexpr std::string_view cast_qual_off =
    "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wcast-qual\"\n#endif\n";
constexpr std::string_view cast_qual_on = "#pragma GCC diagnostic pop\n#endif\n";

} // namespace

void csource::write(output_sink& sink) {
    const auto raster = image_.raster();
    text_buffer out(sink, buffer_.get(), block_);

    out.append("/* ");
    out.append(output_path_);
    out.append("\n *\n * Converted from pgm file \"");
    out.append(input_name_);
    out.append("\"\n */\n\n");
    if (options_.strings)
        out.append(strings_begin);
    if (options_.cxx_strings)
        out.append(assembler_begin);
    out.append("\n");
    out.append(struct_declaration);
    out.append("\n");
    if (options_.c_linkage || options_.read_only || options_.cxx_strings) {
        // In C++ a const object has internal linkage unless it is declared extern first, and a
        // C++ name is one that the MSVC ABI decorates with its type. These declarations give
        // both names external linkage, and the C linkage of the header; in C they are the
        // declarations that -Wmissing-variable-declarations asks for before a definition. A
        // --cxx-strings file needs them for the C name that its asm statement defines.
        out.append(c_linkage_begin);
        out.append("extern ");
        out.append(array_);
        out.append(";\nextern ");
        out.append(structure_);
        out.append(";\n");
        out.append(c_linkage_end);
        out.append("\n");
    }
    if (options_.strings)
        out.append(strings_array_begin);
    // Whatever the initialiser, the placement goes before the array's definition; the asm
    // statement of --cxx-strings defines the array itself.
    out.append(placement_);
    if (options_.strings)
        out.append(strings_attribute);
    if (!options_.cxx_strings)
        out.append(array_);
    if (options_.cxx_strings) {
        out.append(assembler_head_);
        format_assembler_rows(out, raster);
        out.append(assembler_tail_);
    } else if (options_.strings) {
        out.append(" =\n");
        format_string_rows(out, raster);
        out.append(strings_array_end);
    } else {
        out.append(" = {\n");
        format_number_rows(out, raster);
        out.append("\n};\n");
    }
    out.append("\n");
    if (options_.read_only) {
        out.append(gnu_c);
        out.append(cast_qual_off);
    }
    out.append(structure_);
    out.append(" = {\n\t");
    out.append(image_.width);
    out.append(", /* width */\n\t");
    out.append(image_.height);
    out.append(", /* height */\n");
    if (options_.read_only) {
        // The array behind the pointer is read-only all the same.
        out.append("#ifdef __cplusplus\n\tconst_cast<unsigned char *>(");
        out.append(prefix_);
        out.append("data)\n#else\n\t(unsigned char *)");
        out.append(prefix_);
        out.append("data\n#endif\n};\n");
        out.append(gnu_c);
        out.append(cast_qual_on);
    } else {
        out.append("\t");
        out.append(prefix_);
        out.append("data\n};\n");
    }
    if (options_.strings)
        out.append(strings_end);
    if (options_.cxx_strings)
        out.append(assembler_end);
    out.flush();
}

namespace {

class counting_sink : public output_sink {
  public:
    void write(std::string_view chunk) override { count += chunk.size(); }
    std::uint64_t count = 0;
};

} // namespace

std::uint64_t csource::length() {
    counting_sink counter;
    write(counter);
    return counter.count;
}

std::string csource::header(std::string_view header_path) const {
    std::string text;
    reserve(text, 1024 + 2 * header_path.size() + output_path_.size() + input_name_.size() +
                      4 * prefix_.size() + array_.size() + structure_.size());
    text += "/* ";
    text += comment_escape(header_path);
    text += "\n *\n * Declares what \"";
    text += output_path_;
    text += "\" defines, converted from pgm file \"";
    text += input_name_;
    text += "\"\n */\n\n#ifndef PGMEMBED_";
    text += prefix_;
    text += "_H\n#define PGMEMBED_";
    text += prefix_;
    text += "_H\n\n#define PGMEMBED_";
    text += prefix_;
    text += "_WIDTH ";
    text += std::to_string(image_.width);
    text += "\n#define PGMEMBED_";
    text += prefix_;
    text += "_HEIGHT ";
    text += std::to_string(image_.height);
    text += "\n\n";
    text += struct_declaration;
    text += "\n";
    text += c_linkage_begin;
    text += "\nextern ";
    text += array_;
    text += ";\nextern ";
    text += structure_;
    text += ";\n\n";
    text += c_linkage_end;
    text += "\n#endif\n";
    return text;
}

} // namespace pgmembed
