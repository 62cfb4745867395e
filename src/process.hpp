#pragma once

#include <exception>
#include <span>

namespace pgmembed {

// The whole program on a command line: runs it, writes the help or the version to standard
// output and a failure's message to standard error, and returns the exit status.
int run_process(std::span<char* const> args) noexcept;

// Writes the message of a failure to standard error; returns the exit status, 1.
int report_failure(const std::exception& failure) noexcept;

} // namespace pgmembed
