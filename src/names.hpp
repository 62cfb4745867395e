#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pgmembed {

// The rules for what the C source is told to call and where to put: the names it makes, and the
// values of --name, --align and --section.

// The longest prefix of the generated names, made or given.
inline constexpr std::size_t max_name_length = 31;

// The largest alignment of the array that may be asked for.
inline constexpr std::uint32_t max_alignment = 4096;

// The prefix of the generated names: the input path's first max_name_length bytes, cut before
// the first '.', with every byte but an ASCII letter, digit or '_' made '_', and a '_' put before
// a leading digit, the whole cut to max_name_length characters again, so that it is empty or a
// name that --name takes.
std::string identifier_prefix(std::string_view input_path);

// Whether name may be given as the prefix: a C identifier of at most max_name_length characters.
bool is_valid_name(std::string_view name);

// The alignment that text asks for: a power of two from 1 to max_alignment, in decimal digits
// only.
std::optional<std::uint32_t> parse_alignment(std::string_view text);

// Whether name may be given as the array's section: ASCII letters, digits, '_' and '.', with at
// most one ',' between two of them (a Mach-O segment and its section). Any other byte could end
// the name early in the assembler's input or in a build file: '#' and '@' begin a comment there.
bool is_valid_section(std::string_view name);

} // namespace pgmembed
