/*
 * Reads the command line in two steps, both driven by one table of options. Parsing only sorts the
 * words into paths, option values and an option that answers, and keeps the first mistake instead
 * of throwing it. Checking then walks the table, lets each option given change the request, and
 * throws at the first bad value or combination. The two steps meet in the vector of given values,
 * whose indices are those of the table, so both must see the same table in the same order. The
 * help text is made from that table too.
 */
#include "options.hpp"

#include "error.hpp"

#include <algorithm>
#include <cstdint>

#ifndef PGMEMBED_VERSION
// Must be a string literal, since --version joins it to the literals on either side of it.
#define PGMEMBED_VERSION "unknown"
#endif

namespace pgmembed {
namespace {

// Declared ahead of the table, whose --help entry points to it, while its body reads the table.
std::string help_text(std::string_view program);

// A function-local table: its texts are made on first use, so that a failed allocation is
// reported as any other.
const std::vector<option>& table() {
    static const std::vector<option> options = {
        {"--name", "NAME",
         "name the array NAMEdata and the structure NAMEpgm\n"
         "(a C identifier of at most " +
             std::to_string(max_name_length) + " characters)",
         [](request& r, const char* value) {
             if (!is_valid_name(value))
                 throw error("name " + quoted(value) + " is not a C identifier of at most " +
                             std::to_string(max_name_length) + " characters");
             r.options.name = value;
         }},
        {"--const", "", "make both const, so that they go to read-only memory",
         [](request& r, const char*) { r.options.read_only = true; }},
        {"--header", "FILE",
         "also write FILE, a header that declares both\n"
         "and defines PGMEMBED_<prefix>_WIDTH, _HEIGHT, _BITS,\n"
         "_STRIDE, _ROWS, _MAXVAL, _LSB_FIRST, _PAGES and _INVERTED",
         [](request& r, const char* value) {
             r.header = value;
             // A header changes the C file as well as adding a second one: it turns on c_linkage
             // in the options of the source.
             r.options.c_linkage = true;
         }},
        {"--align", "N",
         "align the array to N bytes (a power of two up to " + std::to_string(max_alignment) + ")",
         [](request& r, const char* value) {
             const std::optional<std::uint32_t> align = parse_alignment(value);
             if (!align)
                 throw error("alignment " + quoted(value) + " is not a power of two from 1 to " +
                             std::to_string(max_alignment) + " in decimal");
             r.options.align = *align;
         }},
        {"--section", "NAME",
         "put the array in section NAME (letters, digits, _ and .;\n"
         "one , for a Mach-O segment)",
         [](request& r, const char* value) {
             if (!is_valid_section(value))
                 throw error("section " + quoted(value) +
                             " is not ASCII letters, digits, \"_\", \".\" and one \",\"");
             r.options.section = value;
         }},
        {"--strings", "",
         "write the samples as string literals, which compilers read\n"
         "many times faster: a file for C compilers only,\n"
         "not C++ or MSVC",
         nullptr, nullptr, output_form::strings},
        {"--cxx-strings", "",
         "write the samples as assembler lines, which C++\n"
         "compilers read many times faster: a file for g++\n"
         "and clang++ only",
         nullptr, nullptr, output_form::cxx_strings},
        {"--scale", "", "map the samples of any maxval to 0-255,\nas pamdepth 255 does",
         [](request& r, const char*) { r.reading.scale = true; }},
        {"--bits", "N",
         "pack N (1, 2, 4 or 8) bits a pixel, each row from a byte;\n"
         "the samples mapped to 0 to 2^N-1 as pamdepth does",
         [](request& r, const char* value) {
             // Compared as whole text, so "08" and "4x" are refused, and the first character is
             // then the whole number: '4' - '0' is 4.
             const std::string_view v = value;
             if (v != "1" && v != "2" && v != "4" && v != "8")
                 throw error("bits " + quoted(value) + " is not 1, 2, 4 or 8");
             r.packing.bits = static_cast<unsigned>(v[0] - '0');
             r.reading.exact = true;
         }},
        {"--lsb-first", "",
         "with --bits 1, 2 or 4: the first pixel of a byte in its\nleast significant bits",
         [](request& r, const char*) { r.packing.lsb_first = true; }},
        {"--pages", "",
         "with --bits 1: each byte 8 rows of one column, the top one\n"
         "in bit 0, as SSD1306-type displays take them",
         [](request& r, const char*) { r.packing.pages = true; }},
        {"--invert", "", "make every value v MAXVAL - v, after the mapping",
         [](request& r, const char*) {
             // Inverting sets a flag for the reader as well as one for the packing; the two belong
             // together.
             r.packing.invert = true;
             r.reading.checked = true;
         }},
        {"--input-name", "TEXT", "name the input TEXT, not by its path, in the comments",
         [](request& r, const char* value) { r.options.input_name = value; }},
        {"--help", "", "print this help and exit", nullptr, help_text},
        {"--version", "", "print the version and exit", nullptr,
         [](std::string_view) { return std::string("pgmembed " PGMEMBED_VERSION "\n"); }},
    };
    return options;
}

// Sets the options in a left column as wide as the longest name with its value. That is
// "--input-name TEXT" with 17 characters, so with two spaces before it and at least one after, the
// help starts after 20.
std::string help_text(std::string_view program) {
    std::size_t width = 0;
    for (const option& o : table())
        width = std::max(width, o.name.size() + (o.value.empty() ? 0 : 1 + o.value.size()));
    std::string text = "usage: " + std::string(program) +
                       " [options] infile outfile\n"
                       "Embeds the PGM or PBM image infile in the C source file outfile.\n\n";
    for (const option& o : table()) {
        std::string left = "  " + std::string(o.name);
        if (!o.value.empty())
            left += ' ' + std::string(o.value);
        left.resize(width + 3, ' ');
        std::string_view help = o.help;
        // Each pass writes one line of the help and drops it with its line feed. Only the first
        // line carries the option's name, as the column is blanked after it. What follows the last
        // line feed, or a help of one line, is written after the loop.
        for (std::size_t end; (end = help.find('\n')) != help.npos; help.remove_prefix(end + 1)) {
            text += left + std::string(help.substr(0, end)) + '\n';
            left.assign(width + 3, ' ');
        }
        text += left + std::string(help) + '\n';
    }
    return text + "\nOptions may stand anywhere; -- ends them. See pgmembed(1).\n";
}

} // namespace

std::span<const option> options() {
    return table();
}

// The first word is the program's name and is passed over. The pointers kept in the result point
// into args, so the words must outlive it and any request made from it. A word with a single dash,
// such as "-" or "-x", counts as a path.
command_line parse_command_line(std::span<char* const> args) {
    const std::span<const option> known = options();
    command_line line;
    line.given.resize(known.size());
    // Later mistakes are dropped, so the message is about the leftmost one.
    const auto mistake = [&](std::string message) {
        if (!line.mistake)
            line.mistake = std::move(message);
    };
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (options_ended || !word.starts_with("--")) {
            line.paths.push_back(args[i]);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        // --option, --option=value, or --option value.
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        // The value is the rest of the same word, and so ends with its zero: in "--align=64" the
        // '=' is at 7 and the value starts at 8. "--align=" gives an empty value, not nullptr, and
        // so does not take the next word below.
        const char* value = equals == std::string_view::npos ? nullptr : args[i] + equals + 1;
        const auto o = std::find_if(known.begin(), known.end(),
                                    [&](const option& o) { return o.name == name; });
        if (o == known.end()) {
            mistake("unknown option " + quoted(name));
            continue;
        }
        // An option without a value is recorded as a null pointer inside a filled optional, which
        // checked_request tells from the empty optional of an option not given. An option that
        // answers goes to line.answer and is not recorded in given.
        if (o->value.empty()) {
            if (value != nullptr)
                mistake("option " + quoted(name) + " takes no value");
            else if (o->answer == nullptr)
                line.given[static_cast<std::size_t>(o - known.begin())] = nullptr;
            else if (line.answer == nullptr)
                line.answer = &*o;
            continue;
        }
        // The next word is taken whatever it looks like, even "--" or another option's name. When
        // an option is repeated, the later value replaces the earlier one, which is then never
        // checked: "--align 3 --align 16" asks for 16.
        if (value == nullptr && i + 1 < args.size())
            value = args[++i];
        // An empty value names no file and no symbols: --header= would write the C file and only
        // then fail to open "".
        if (value == nullptr || *value == '\0')
            mistake("option " + quoted(name) + " needs a value");
        else
            line.given[static_cast<std::size_t>(o - known.begin())] = value;
    }
    return line;
}

// Expects given to have an entry for every option, as parse_command_line makes it. It looks at
// neither mistake nor answer, so the caller has to deal with those itself.
request checked_request(const command_line& line) {
    const std::span<const option> known = options();
    request r;
    const option* form = nullptr; // the option that chose the form
    for (std::size_t k = 0; k < known.size(); ++k) {
        if (!line.given[k])
            continue;
        // Two different forms are refused, but the same one given twice fills a single entry and
        // passes.
        if (known[k].form) {
            if (form != nullptr)
                throw error("options " + quoted(form->name) + " and " + quoted(known[k].name) +
                            " cannot be given together");
            form = &known[k];
            r.options.form = *known[k].form;
        } else if (known[k].apply != nullptr) {
            known[k].apply(r, *line.given[k]);
        }
    }
    // These rules wait until every value is recorded, since they compare options with one another.
    // Bits of 0 stand for no --bits, so --pages alone fails the first rule, and so does --pages
    // with --lsb-first when --bits is left out.
    const packing_options& p = r.packing;
    if (p.pages && p.bits != 1)
        throw error("option \"--pages\" needs \"--bits 1\"");
    if (p.lsb_first && p.pages)
        throw error("options \"--lsb-first\" and \"--pages\" cannot be given together");
    if (p.lsb_first && (p.bits == 0 || p.bits == 8))
        throw error("option \"--lsb-first\" needs \"--bits\" 1, 2 or 4");
    return r;
}

} // namespace pgmembed
