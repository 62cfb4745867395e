#include "driver.hpp"

#include "csource_writer.hpp"
#include "error.hpp"
#include "pgm_reader.hpp"
#include "system.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef PGMEMBED_VERSION
#define PGMEMBED_VERSION "unknown"
#endif

namespace pgmembed {
namespace {

constexpr std::string_view help_text =
    R"(Embeds the binary PGM image infile in the C source file outfile.

  --name NAME    name the array NAMEdata and the structure NAMEpgm
                 (a C identifier of at most 31 characters)
  --const        make both const, so that they go to read-only memory
  --header FILE  also write FILE, a header that declares both
                 and defines PGMEMBED_<prefix>_WIDTH and _HEIGHT
  --align N      align the array to N bytes (a power of two up to 4096)
  --section NAME put the array in section NAME (letters, digits, _ and .;
                 one , for a Mach-O segment)
  --strings      write the samples as string literals, which compilers read
                 many times faster: a file for C compilers only, not C++ or MSVC
  --help         print this help and exit
  --version      print the version and exit

Options may stand anywhere; -- ends them. See pgmembed(1).
)";

// What the command line asks for. Mistakes are kept, not thrown, while the words are read, since
// --help and --version win over them.
struct command_line {
    bool help = false;
    bool version = false;
    csource_options options;
    const char* header = nullptr;
    std::optional<std::string_view> align;
    std::vector<const char*> paths;
    std::optional<std::string> mistake; // the first one
};

command_line parse(std::span<char* const> args) {
    command_line line;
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
        const std::string_view option = word.substr(0, equals);
        const char* value = equals == std::string_view::npos ? nullptr : args[i] + equals + 1;
        const std::string quoted = '"' + std::string(option) + '"';
        if (option == "--help" || option == "--version" || option == "--const" ||
            option == "--strings") {
            if (value != nullptr)
                mistake("option " + quoted + " takes no value");
            else if (option == "--help")
                line.help = !line.version;
            else if (option == "--version")
                line.version = !line.help;
            else if (option == "--const")
                line.options.read_only = true;
            else
                line.options.strings = true;
        } else if (option == "--name" || option == "--header" || option == "--align" ||
                   option == "--section") {
            if (value == nullptr && i + 1 < args.size())
                value = args[++i];
            // An empty value names no file and no symbols: --header= would write the C file
            // and only then fail to open "".
            if (value == nullptr || *value == '\0')
                mistake("option " + quoted + " needs a value");
            else if (option == "--name")
                line.options.name = value;
            else if (option == "--header") {
                line.header = value;
                line.options.c_linkage = true;
            } else if (option == "--align")
                line.align = value;
            else
                line.options.section = value;
        } else {
            mistake("unknown option " + quoted);
        }
    }
    return line;
}

// The options of csource that the command line asks for, or the mistake in them.
csource_options checked_options(const command_line& line) {
    csource_options options = line.options;
    if (options.name && !is_valid_name(*options.name))
        throw error("name \"" + std::string(*options.name) +
                    "\" is not a C identifier of at most 31 characters");
    if (line.align) {
        const std::optional<std::uint32_t> align = parse_alignment(*line.align);
        if (!align)
            throw error("alignment \"" + std::string(*line.align) +
                        "\" is not a power of two from 1 to 4096 in decimal");
        options.align = *align;
    }
    if (options.section && !is_valid_section(*options.section))
        throw error("section \"" + std::string(*options.section) +
                    "\" is not ASCII letters, digits, \"_\", \".\" and one \",\"");
    return options;
}

std::string program_name(std::span<char* const> args) {
    const bool named = !args.empty() && args[0] != nullptr && args[0][0] != '\0';
    return named ? args[0] : "pgmembed";
}

std::string quoted(const char* path) {
    return '"' + std::string(path) + '"';
}

// The output and the header are opened, not truncated, and known by the files they are, not by
// their names: a link, a hard link or another spelling of one file is that file. Only then is
// anything truncated; the C file is written whole and closed before the header is.
void write_csource(const char* output_path, const char* input_path,
                   const file_identity& input_identity, const pgm_image& image,
                   const csource_options& options, const char* header_path) {
    // Every allocation is made before the output is truncated.
    csource text(output_path, input_path, image, options);
    const std::string header = header_path != nullptr ? text.header(header_path) : "";
    output_file output(output_path, "write");
    // Converting an image in place is what was asked for; overwriting another one is not.
    if (!output.identity().same_as(input_identity) &&
        begins_like_pgm(output.first_bytes(pgm_head_length)))
        throw error("output " + quoted(output_path) + " is a pgm image");
    std::optional<output_file> header_file;
    if (header_path != nullptr) {
        header_file.emplace(header_path, header_path);
        if (header_file->identity().same_as(input_identity))
            throw error("header " + quoted(header_path) + " is the input file");
        if (header_file->identity().same_as(output.identity()))
            throw error("header " + quoted(header_path) + " is the output file");
        if (begins_like_pgm(header_file->first_bytes(pgm_head_length)))
            throw error("header " + quoted(header_path) + " is a pgm image");
    }
    output.truncate();
    text.write(output);
    output.close();
    if (header_file) {
        header_file->truncate();
        header_file->write(header);
        header_file->close();
    }
}

} // namespace

std::string run(std::span<char* const> args) {
    const command_line line = parse(args);
    if (line.help)
        return "usage: " + program_name(args) + " [options] infile outfile\n" +
               std::string(help_text);
    if (line.version)
        return "pgmembed " PGMEMBED_VERSION "\n";
    if (line.mistake)
        throw error(*line.mistake);
    // More than two paths is a mistake too: a glob or a rule with two prerequisites would
    // otherwise overwrite the second.
    if (line.paths.size() != 2)
        throw error("usage: " + program_name(args) + " infile outfile");
    const char* const input = line.paths[0];
    const char* const output = line.paths[1];
    // The system's message for an empty path would name nothing.
    if (*input == '\0')
        throw error("the input path is empty");
    if (*output == '\0')
        throw error("the output path is empty");
    const csource_options options = checked_options(line);

    // The input is read whole and accepted before the output is opened: a rejected input leaves
    // the output alone, and the same path may be given for both.
    file_identity input_identity;
    const pgm_image image = parse_pgm(read_file(input, &input_identity), input);
    write_csource(output, input, input_identity, image, options, line.header);
    return {};
}

} // namespace pgmembed
