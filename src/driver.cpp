#include "driver.hpp"

#include "csource_writer.hpp"
#include "error.hpp"
#include "options.hpp"
#include "pbm_reader.hpp"
#include "pgm_reader.hpp"
#include "system.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pgmembed {
namespace {

std::string program_name(std::span<char* const> args) {
    const bool named = !args.empty() && args[0] != nullptr && args[0][0] != '\0';
    return named ? args[0] : "pgmembed";
}

// A file to be written that begins as an image that pgmembed reads is one to keep.
void refuse_an_image(const char* what, const char* path, std::string_view head) {
    if (begins_like_pgm(head))
        throw error(std::string(what) + " " + quoted(path) + " is a pgm image");
    if (begins_like_pbm(head))
        throw error(std::string(what) + " " + quoted(path) + " is a pbm image");
}

// The output and the header are opened, not truncated, and known by the files they are, not by
// their names: a link, a hard link or another spelling of one file is that file. Only then is room
// reserved for both texts, and where there is room for both, anything written: the C file whole
// and closed before the header.
void write_csource(const char* output_path, const char* input_path,
                   const file_identity& input_identity, const csource_image& image,
                   const csource_options& options, const char* header_path) {
    // Every allocation is made before anything is written.
    csource text(output_path, input_path, image, options);
    const std::string header = header_path != nullptr ? text.header(header_path) : "";
    const std::uint64_t length = text.length();
    output_file output(output_path, "write");
    // Converting an image in place is what was asked for; overwriting another one is not.
    if (!output.identity().same_as(input_identity))
        refuse_an_image("output", output_path, output.first_bytes(pgm_head_length));
    std::optional<output_file> header_file;
    if (header_path != nullptr) {
        header_file.emplace(header_path, header_path);
        if (header_file->identity().same_as(input_identity))
            throw error("header " + quoted(header_path) + " is the input file");
        if (header_file->identity().same_as(output.identity()))
            throw error("header " + quoted(header_path) + " is the output file");
        refuse_an_image("header", header_path, header_file->first_bytes(pgm_head_length));
    }
    output.reserve(length);
    if (header_file)
        header_file->reserve(header.size());
    output.start();
    text.write(output);
    output.close();
    if (header_file) {
        header_file->start();
        header_file->write(header);
        header_file->close();
    }
}

} // namespace

std::string run(std::span<char* const> args) {
    const command_line line = parse_command_line(args);
    if (line.answer != nullptr)
        return line.answer->answer(program_name(args));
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
    const request asked = checked_request(line);

    // The input is read whole and accepted before the output is opened: a rejected input leaves
    // the output alone, and the same path may be given for both.
    file_identity input_identity;
    const pgm_image image = parse_pgm(read_file(input, &input_identity), input, asked.reading);
    // The array holds the raster as read, or the bytes that packing makes of it.
    if (!repacks(asked.packing)) {
        write_csource(output, input, input_identity, image, asked.options, asked.header);
        return {};
    }
    const packed_array packed =
        pack({image.samples(), image.maxval, image.width, image.height}, asked.packing);
    write_csource(output, input, input_identity, {image.width, image.height, packed}, asked.options,
                  asked.header);
    return {};
}

} // namespace pgmembed
