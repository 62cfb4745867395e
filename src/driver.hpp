#pragma once

#include <span>

namespace pgmembed {

// Runs the converter on a command line: argv[0], the input path and the output path; later
// words are ignored. Throws pgmembed::error with the finished message on any failure.
void run(std::span<char* const> args);

} // namespace pgmembed
