#pragma once

// Windows names files and hands over the command line in UTF-16; the program works on UTF-8.
// Windows builds only.

#include <string>
#include <string_view>
#include <vector>

namespace pgmembed {

// Each conversion is strict: false where text is not valid in its encoding (an unpaired
// surrogate, a byte that is not UTF-8). to_utf8 with flags of 0 makes what is not valid U+FFFD.
bool to_utf8(std::wstring_view text, unsigned long flags, std::string& out);
bool to_utf16(std::string_view text, std::wstring& out);

// The command line as UTF-8 words: the names, the comment and the messages then hold the bytes
// that they hold on other systems for the same names. A word that is not valid UTF-16 (an
// unpaired surrogate) names no file that UTF-8 can name: it stops the run with "<the word,
// U+FFFD in place of the surrogate>: Illegal byte sequence".
std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* argv);

} // namespace pgmembed
