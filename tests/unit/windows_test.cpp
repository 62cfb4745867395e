// The Windows side: the UTF-16 command line and file names, which the rest of
// the program sees in UTF-8.
#include "error.hpp"
#include "system.hpp"
#include "windows_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string message_of(const wchar_t* word) {
    const wchar_t* argv[] = {L"pgmembed.exe", word};
    try {
        pgmembed::utf8_arguments(2, argv);
    } catch (const pgmembed::error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Utf8Arguments, EachWordInUtf8) {
    const wchar_t* argv[] = {L"pgmembed.exe",
                             L"",
                             L"logo\uff0d"
                             L"dark.pgm",
                             L"\uff41.c",
                             L"\u043a\u0430\u0440\u0442\u0438\u043d\u043a\u0430.pgm",
                             L"\U0001f5bc.pgm"}; // a surrogate pair
    EXPECT_EQ(pgmembed::utf8_arguments(6, argv),
              (std::vector<std::string>{"pgmembed.exe", "",
                                        "logo\xef\xbc\x8d"
                                        "dark.pgm",
                                        "\xef\xbd\x81.c", "картинка.pgm", "\xf0\x9f\x96\xbc.pgm"}));
    EXPECT_EQ(pgmembed::utf8_arguments(0, argv), std::vector<std::string>{});
}

TEST(Utf8Arguments, UnpairedSurrogateStopsTheRun) {
    // The message shows U+FFFD where the word is not UTF-16, and the system's text for EILSEQ.
    const std::string fffd = "\xef\xbf\xbd";
    const struct {
        const wchar_t* word;
        std::string shown;
    } cases[] = {
        {L"a\xd800.pgm", "a" + fffd + ".pgm"}, // a high surrogate, then no low one
        {L"a\xdbff", "a" + fffd},              // at the end
        {L"a\xdc00.pgm", "a" + fffd + ".pgm"}, // a low one alone
        {L"\xdc00\xd800", fffd + fffd},        // the wrong way round: no pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(message_of(c.word), c.shown + ": " + std::strerror(EILSEQ));
    }
}

TEST(ReadFile, PathThatIsNotUtf8) {
    try {
        pgmembed::read_file("a\xff.pgm");
        FAIL() << "read";
    } catch (const pgmembed::error& e) {
        EXPECT_EQ(e.what(), "a\xff.pgm: " + std::string(std::strerror(EILSEQ)));
    }
}
