#include "csource_writer.hpp"

#include "error.hpp"

#include <algorithm>
#include <cstdlib>

namespace pgmembed {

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

// Adds up the length of what frame writes.
struct length_counter {
    std::uint64_t length = 0;
    void append(std::string_view text) { length += text.size(); }
    void append(std::int32_t value) { length += std::to_string(value).size(); }
};

} // namespace

template <class Out, class Rows> void csource::frame(Out& out, Rows rows) const {
    out.append("/* ");
    out.append(output_path_);
    out.append("\n *\n * Converted from pgm file \"");
    out.append(input_name_);
    out.append("\"\n");
    if (image_.packed) {
        out.append(" * ");
        out.append(layout_words_);
        out.append("\n");
    }
    out.append(" */\n\n");
    out.append(text_.begin);
    out.append("\n");
    out.append(struct_declaration);
    out.append("\n");
    if (options_.c_linkage || options_.read_only || form_.declares()) {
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
    out.append(text_.head);
    rows(out);
    out.append(text_.tail);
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
    out.append(text_.end);
}

csource::csource(std::string_view output_path, std::string_view input_path,
                 const csource_image& image, const csource_options& options, std::size_t block_size)
    : image_(image), options_(options), form_(form_of(options.form)),
      prefix_(options.name ? std::string(*options.name) : identifier_prefix(input_path)),
      output_path_(comment_escape(output_path)),
      input_name_(comment_escape(options.input_name.value_or(input_path))),
      layout_words_(image.packed ? image.layout.description() : std::string()) {
    // The two declarators, which the definitions and the header's declarations share.
    const std::string_view qualifier = options_.read_only ? "const " : "";
    reserve(array_, 48 + prefix_.size());
    reserve(structure_, 48 + prefix_.size());
    array_.append(qualifier).append("unsigned char ").append(prefix_).append("data[");
    array_.append(std::to_string(image.bytes.size())).append("]");
    structure_.append(qualifier).append("struct pgmdata ").append(prefix_).append("pgm");
    const std::string name = prefix_ + "data";
    text_ = form_.text(
        {name, array_, image.bytes.size(), options.read_only, options.align, options.section});

    length_counter counter;
    frame(counter, [&](length_counter& out) { out.length += form_.rows_length(image.bytes); });
    length_ = counter.length;
    // A block of block_size, or less where the whole text fits in less. The form's rows may run
    // past the block's end by its row_room, which the buffer holds behind it.
    block_ = static_cast<std::size_t>(
        std::min<std::uint64_t>(length_, std::max<std::size_t>(block_size, 1)));
    const std::size_t room = block_ + form_.row_room();
    buffer_.reset(static_cast<char*>(std::malloc(room)));
    if (!buffer_)
        throw out_of_memory(room);
}

void csource::write(output_sink& sink) {
    text_block out(sink, buffer_.get(), block_);
    frame(out, [&](text_block& out) { form_.write_rows(out, image_.bytes); });
    out.flush();
}

std::string csource::header(std::string_view header_path) const {
    std::string text;
    reserve(text, 1280 + 2 * header_path.size() + output_path_.size() + input_name_.size() +
                      11 * prefix_.size() + array_.size() + structure_.size());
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
    const array_layout& layout = image_.layout;
    const std::pair<std::string_view, std::uint64_t> macros[] = {
        {"_BITS ", layout.bits},           {"_STRIDE ", layout.stride},
        {"_ROWS ", layout.rows},           {"_MAXVAL ", layout.maxval},
        {"_LSB_FIRST ", layout.lsb_first}, {"_PAGES ", layout.pages},
        {"_INVERTED ", layout.inverted},
    };
    for (const auto& [macro, value] : macros) {
        text += "\n#define PGMEMBED_";
        text += prefix_;
        text += macro;
        text += std::to_string(value);
    }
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
