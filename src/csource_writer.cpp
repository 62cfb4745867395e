#include "csource_writer.hpp"

#include "error.hpp"
#include "hex_rows.hpp"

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

// Measured on a 16 MiB raster written to a file: blocks of 1 MiB take 15 % less time than blocks
// of 64 KiB, and whole blocks with a spill (below) 5 % less than a buffer flushed before a row
// that would not fit.
constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr std::size_t spill = 64; // a row may run this far past the block

// Collects the text in a buffer of block_size + spill bytes and hands it to the sink in blocks
// of exactly block_size bytes, and the rest at the end, so that every write but the last starts
// and ends on a page boundary of the file and no page is written in two pieces. Nothing is
// written on destruction: after a failure, no more output must appear.
class text_buffer {
  public:
    text_buffer(output_sink& sink, char* data) : sink_(sink), data_(data) {}

    // Where the next bytes go, and how many fit before the block is full. Up to spill bytes more
    // may be put there before commit.
    char* cursor() const { return data_ + used_; }
    std::size_t room() const { return block_size - used_; }
    void commit(char* end) {
        used_ = static_cast<std::size_t>(end - data_);
        if (used_ >= block_size)
            write_block();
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
    void write_block() {
        sink_.write(std::string_view(data_, block_size));
        used_ -= block_size;
        std::memmove(data_, data_ + block_size, used_);
    }

    output_sink& sink_;
    char* data_;
    std::size_t used_ = 0;
};

// Writes rows of eight values from raster into out, until the block is full or the raster has
// no whole row left, and returns how many bytes of raster they took.
std::size_t format_rows(text_buffer& out, std::span<const unsigned char> raster) {
    static_assert(hex_row_length + hex_row_slack <= spill);
    const std::size_t rows =
        std::min(raster.size() / 8, (out.room() + hex_row_length - 1) / hex_row_length);
    out.commit(hex_rows(out.cursor(), raster.data(), rows));
    return rows * 8;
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
    std::string_view cut = input_path.substr(0, 31);
    cut = cut.substr(0, cut.find('.'));
    std::string prefix;
    reserve(prefix, cut.size() + 1);
    if (!cut.empty() && cut[0] >= '0' && cut[0] <= '9')
        prefix += '_';
    for (const char c : cut)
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
    if (name.empty() || name.size() > 31 || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_identifier_byte(static_cast<unsigned char>(c)); });
}

std::optional<std::uint32_t> parse_alignment(std::string_view text) {
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 4096)
            return std::nullopt;
        value = 10 * value + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 4096 || (value & (value - 1)) != 0)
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
    : image_(image), read_only_(options.read_only),
      prefix_(options.name ? std::string(*options.name) : identifier_prefix(input_path)),
      output_path_(comment_escape(output_path)), input_path_(comment_escape(input_path)) {
    // The two declarators, which the definitions and the header's declarations share.
    const std::string_view qualifier = read_only_ ? "const " : "";
    reserve(array_, 48 + prefix_.size());
    reserve(structure_, 48 + prefix_.size());
    array_.append(qualifier).append("unsigned char ").append(prefix_).append("data[");
    array_.append(std::to_string(image.raster().size())).append("]");
    structure_.append(qualifier).append("struct pgmdata ").append(prefix_).append("pgm");
    placement_ = placement(prefix_ + "data", options);
    buffer_.reset(static_cast<char*>(std::malloc(block_size + spill)));
    if (!buffer_)
        throw out_of_memory(block_size + spill);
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

} // namespace

void csource::write(output_sink& sink) {
    auto raster = image_.raster();
    text_buffer out(sink, buffer_.get());

    out.append("/* ");
    out.append(output_path_);
    out.append("\n *\n * Converted from pgm file \"");
    out.append(input_path_);
    out.append("\"\n */\n\n\n");
    out.append(struct_declaration);
    out.append("\n");
    if (read_only_) {
        // In C++ a const object has internal linkage unless it is declared extern first. These
        // declarations give both names external linkage, and the C linkage of the header.
        out.append("#ifdef __cplusplus\nextern \"C\" ");
        out.append(array_);
        out.append(";\nextern \"C\" ");
        out.append(structure_);
        out.append(";\n#endif\n\n");
    }
    // Whatever the initialiser, the placement goes before the array's definition.
    out.append(placement_);
    out.append(array_);
    out.append(" = {\n");

    // Every row but the last ends in ",\n"; the last holds one to eight values and no comma.
    while (raster.size() > 8)
        raster = raster.subspan(format_rows(out, raster.first(raster.size() - 1)));
    for (std::size_t k = 0; k < raster.size(); ++k) {
        out.append(k == 0 ? "\t" : ", ");
        out.append(std::string_view(hex_value(raster[k]), 4));
    }

    out.append("\n};\n\n");
    out.append(structure_);
    out.append(" = {\n\t");
    out.append(image_.width);
    out.append(", /* width */\n\t");
    out.append(image_.height);
    // The type's pointer is not const, so that every generated file declares the same type; the
    // array behind it is read-only all the same.
    out.append(read_only_ ? ", /* height */\n\t(unsigned char *)" : ", /* height */\n\t");
    out.append(prefix_);
    out.append("data\n};\n");
    out.flush();
}

std::string csource::header(std::string_view header_path) const {
    std::string text;
    reserve(text, 1024 + 2 * header_path.size() + output_path_.size() + input_path_.size() +
                      4 * prefix_.size() + array_.size() + structure_.size());
    text += "/* ";
    text += comment_escape(header_path);
    text += "\n *\n * Declares what \"";
    text += output_path_;
    text += "\" defines, converted from pgm file \"";
    text += input_path_;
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
