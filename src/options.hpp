#pragma once

#include "csource_writer.hpp"
#include "packing.hpp"
#include "pgm_reader.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pgmembed {

// What a conversion is asked for, once the values of the options are checked.
struct request {
    csource_options options;
    const char* header = nullptr; // the header's path; none without --header
    read_options reading;
    packing_options packing;
};

// One option of the command line. The table of them drives the parsing, the checks and --help.
struct option {
    std::string_view name;  // "--name"
    std::string_view value; // what the help calls its value; empty for an option that takes none
    std::string help;       // its lines in --help, apart by line feeds
    // Checks the value (nullptr for an option that takes none) and records it in the request, or
    // throws pgmembed::error with the message.
    void (*apply)(request&, const char* value) = nullptr;
    // Instead of apply, for an option that answers rather than converts (--help, --version): the
    // text to print, given the program's name as run.
    std::string (*answer)(std::string_view program) = nullptr;
    // Instead of apply, for an option that chooses the output's form: that form. One form may be
    // chosen.
    std::optional<output_form> form{};
};

// Every option, in the order of --help, which is also the order in which their values are
// checked.
std::span<const option> options();

// The words of a command line as read, before any value is checked. Mistakes are kept, not
// thrown, while the words are read, since --help and --version win over them.
struct command_line {
    const option* answer = nullptr;                // the first of --help and --version given
    std::vector<std::optional<const char*>> given; // by the option's index: its last value
    std::vector<const char*> paths;
    std::optional<std::string> mistake; // the first one
};

command_line parse_command_line(std::span<char* const> args);

// What the options given ask for, or the first mistake in their values, in the order of the
// table, then in the options that need one another.
request checked_request(const command_line& line);

} // namespace pgmembed
