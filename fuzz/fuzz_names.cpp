// Takes arbitrary bytes as the two paths (split at the first zero byte) and checks that, whatever
// they hold, the comment block keeps its four lines and, as a compiler reads it with trigraphs on
// or off, ends at its own " */" and nowhere before; and that the generated names are C
// identifiers of a length that --name takes.
#include "csource_writer.hpp"
#include "pgm_reader.hpp"
#include "string_sink.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool is_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// What a compiler's first two translation phases make of text: trigraphs replaced (where they
// are on), then every backslash that ends a line removed with the line feed.
std::string translate(std::string_view text, bool trigraphs) {
    std::string replaced;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* const from = "=/'()!<>-";
        const char* const to = "#\\^[]|{}~";
        const char* t = nullptr;
        if (trigraphs && i + 2 < text.size() && text[i] == '?' && text[i + 1] == '?' &&
            text[i + 2] != '\0' && (t = std::strchr(from, text[i + 2])) != nullptr) {
            replaced += to[t - from];
            i += 2;
        } else {
            replaced += text[i];
        }
    }
    std::string spliced;
    for (std::size_t i = 0; i < replaced.size(); ++i) {
        if (replaced[i] == '\\' && i + 1 < replaced.size() && replaced[i + 1] == '\n')
            ++i;
        else
            spliced += replaced[i];
    }
    return spliced;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view output_path = input.substr(0, split);
    const std::string_view input_path =
        split == std::string_view::npos ? std::string_view("in.pgm") : input.substr(split + 1);

    const char file[] = "P5\n1 1\n255\n\x2a";
    pgmembed::byte_buffer bytes(static_cast<unsigned char*>(std::malloc(sizeof file - 1)));
    std::memcpy(bytes.get(), file, sizeof file - 1);
    const pgmembed::pgm_image image =
        pgmembed::parse_pgm({std::move(bytes), sizeof file - 1}, "in.pgm");

    pgmembed::string_sink sink;
    pgmembed::csource(output_path, input_path, image).write(sink);
    const std::string& text = sink.text;

    const std::size_t comment_end = text.find("\n */\n\n\n#ifndef __STRUCT_PGMDATA__\n");
    if (comment_end == std::string::npos)
        std::abort();
    const std::string_view comment = std::string_view(text).substr(0, comment_end + 5);
    // Four lines as written: no line feed or carriage return of a path survives.
    std::size_t lines = 0;
    for (const char c : comment) {
        lines += c == '\n';
        if (c == '\r')
            std::abort();
    }
    if (lines != 4 || !comment.starts_with("/* ") ||
        comment.find("\n *\n * Converted from pgm file \"") == std::string_view::npos)
        std::abort();
    // As compiled: one "/*" and one "*/", the comment's own.
    for (const bool trigraphs : {false, true}) {
        const std::string compiled = translate(comment, trigraphs);
        if (compiled.find("/*", 1) != std::string::npos ||
            compiled.find("*/") != compiled.size() - 3 || !compiled.ends_with("\n */\n"))
            std::abort();
    }

    const std::string prefix = pgmembed::identifier_prefix(input_path);
    if (!prefix.empty() && (!is_identifier(prefix) || prefix.size() > pgmembed::max_name_length))
        std::abort();
    if (text.find("\nunsigned char " + prefix + "data[1] = {\n\t0x2a\n};\n\nstruct pgmdata " +
                  prefix + "pgm = {\n") == std::string::npos)
        std::abort();
    return 0;
}
