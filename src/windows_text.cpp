/*
 * Converts between UTF-16 and UTF-8 with two Win32 calls per string: the first measures, the
 * second fills a buffer of exactly that size. The command line goes through the strict conversion
 * word by word, and the first word that fails ends it with an exception.
 */
#include "windows_text.hpp"

#include "error.hpp"

#include <cerrno>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pgmembed {

bool to_utf8(std::wstring_view text, unsigned long flags, std::string& out) {
    out.clear();
    // Win32 reports a length of 0 as an error, so empty text succeeds here, with out already
    // cleared.
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    // The explicit length keeps a terminating null out of the count: U+20AC alone measures 3, and
    // out becomes 3 bytes long.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), size, nullptr,
                                 nullptr) == size;
}

bool to_utf16(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    const int size =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(),
                                 size) == size;
}

std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* argv) {
    std::vector<std::string> words(static_cast<std::size_t>(argc));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!to_utf8(argv[i], WC_ERR_INVALID_CHARS, words[i])) {
            // An unpaired surrogate: no UTF-8 names that file. The message shows U+FFFD there.
            to_utf8(argv[i], 0, words[i]);
            throw errno_error(words[i], EILSEQ);
        }
    }
    return words;
}

} // namespace pgmembed
