#pragma once

#include <span>
#include <string>

namespace pgmembed {

// Runs the converter on a command line (argv[0], then options and the two paths) and returns
// what goes to standard output: the help or the version, or nothing after a conversion. Throws
// pgmembed::error with the finished message on any failure.
std::string run(std::span<char* const> args);

} // namespace pgmembed
