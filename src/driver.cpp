#include "driver.hpp"

#include "csource_writer.hpp"
#include "error.hpp"
#include "pgm_reader.hpp"
#include "system.hpp"

#include <string>

namespace pgmembed {
namespace {

pgm_image load_pgm(const char* path) {
    return parse_pgm(read_file(path), path);
}

void write_csource(const char* output_path, const char* input_path, const pgm_image& image) {
    // Every allocation is made before the output is truncated.
    csource text(output_path, input_path, image);
    output_file file(output_path);
    text.write(file);
    file.close();
}

} // namespace

void run(std::span<char* const> args) {
    if (args.size() < 3) {
        const bool named = !args.empty() && args[0] != nullptr && args[0][0] != '\0';
        throw error(std::string("usage: ") + (named ? args[0] : "pgmembed") + " infile outfile");
    }
    // The input is read whole and accepted before the output is opened: a rejected input leaves
    // the output alone, and the same path may be given for both.
    const pgm_image image = load_pgm(args[1]);
    write_csource(args[2], args[1], image);
}

} // namespace pgmembed
