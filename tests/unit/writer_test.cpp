/*
 * Checks the text that csource makes of a PGM image, byte for byte, and the small parsers and
 * escapers that feed it. An image is built in memory, csource writes it into a string_sink, and
 * the collected text is compared either with a literal or with a slow reference that formats one
 * sample per snprintf call. The sink also records the size of each write, so the same run shows
 * how the output is cut into pieces. The row formatters are called directly as well, into buffers
 * with marker bytes behind them to catch an overrun. Random samples come from generators with
 * fixed seeds, so a failure repeats on the next run.
 */
#include "csource_writer.hpp"
#include "form_cxx_strings.hpp"
#include "form_numbers.hpp"
#include "form_strings.hpp"
#include "options.hpp"
#include "string_sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pgmembed {
namespace {

// Lays out an image as one block, header first and samples after it, with raster_offset marking
// the seam. The raster's size is not checked against width times height: some tests pass surplus
// bytes on purpose. Whatever is in header_tail sits between the maxval line and the samples, and
// counts as header.
pgm_image make_image(std::int32_t width, std::int32_t height, std::string_view header_tail,
                     const std::vector<unsigned char>& raster) {
    // A 3 x 3 image with nothing in header_tail gets "P5\n3 3\n255\n", 3 + 3 + 5 = 11 bytes, so
    // its samples start at offset 11.
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) +
                               "\n255\n" + std::string(header_tail);
    pgm_image image;
    // The length covers header and samples together. Both size fields are 32-bit, so the casts
    // hold only while a test image stays below 2 GiB; the largest here is a little over 1 MiB.
    image.length = static_cast<std::int32_t>(header.size() + raster.size());
    image.bytes.reset(static_cast<unsigned char*>(std::malloc(header.size() + raster.size())));
    std::memcpy(image.bytes.get(), header.data(), header.size());
    // An empty vector may return a null data(), and memcpy must not be given a null pointer even
    // for zero bytes.
    if (!raster.empty())
        std::memcpy(image.bytes.get() + header.size(), raster.data(), raster.size());
    image.width = width;
    image.height = height;
    image.raster_offset = static_cast<std::int32_t>(header.size());
    return image;
}

// Runs the writer with default options, which means the list of numbers and writable data, and
// returns all the text at once. Tests that need other options or the sizes of the writes use a
// sink of their own.
std::string generate(const pgm_image& image, std::string_view out = "out.c",
                     std::string_view in = "in.pgm") {
    string_sink sink;
    csource(out, in, image).write(sink);
    return sink.text;
}

// The layout written out the long way: one printf per value, rows of eight.
std::string reference_body(const std::vector<unsigned char>& raster) {
    // The result has no newline after the last value, just as the array's body looks in the file.
    // Code that compares it with whole rows from hex_rows has to add ",\n" itself.
    std::string body;
    // Each value is four characters and a terminator, such as "0x0a", so eight bytes are enough.
    char value[8];
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const bool last = i + 1 == raster.size();
        std::snprintf(value, sizeof value, "0x%02x", raster[i]);
        // The separator is split in two: the comma is added after a value, the tab or space before
        // the next one. Nine values therefore give a tab, eight values, ",\n", a tab and the ninth
        // value with nothing behind it.
        body += i % 8 == 0 ? "\t" : " ";
        body += value;
        if (!last)
            body += i % 8 == 7 ? ",\n" : ",";
    }
    return body;
}

// Compares two texts that may be megabytes long: a difference is reported by its first offset
// and a short excerpt of each, never by printing the whole texts.
testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
    // Equality is settled first, so the search below can count on a difference, if only in length.
    if (actual == expected)
        return testing::AssertionSuccess();
    // The overload with both ends stops at the end of the shorter text. If one text is a prefix of
    // the other, the reported offset is the shorter length, and that text's excerpt ends there.
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(mismatch.first - actual.begin());
    // Starts the excerpt up to 20 bytes before the difference: offset 100 shows bytes 80 to 139,
    // offset 5 starts at 0. The test on at keeps the unsigned subtraction from wrapping, and since
    // from never exceeds at, neither substr can start past its text's end.
    const std::size_t from = at < 20 ? 0 : at - 20;
    return testing::AssertionFailure()
           << "the texts (" << actual.size() << " and " << expected.size()
           << " bytes) differ first at offset " << at
           << ":\n  actual:   " << testing::PrintToString(std::string(actual.substr(from, 60)))
           << "\n  expected: " << testing::PrintToString(std::string(expected.substr(from, 60)));
}

// Cuts the rows out of a generated file so that they can be held against reference_body. It suits
// the writable list of numbers only: with read_only the structure does not follow the array as
// "struct pgmdata", and the end marker would not be found.
std::string body_of(const std::string& text) {
    // The marker is six characters long, hence the 6. The "]" ties it to the array, because the
    // structure's initializer also ends in " = {".
    const auto begin = text.find("] = {\n") + 6;
    // The marker includes "struct pgmdata" because the structure's own declaration, higher up,
    // also closes with "};" and a blank line, but has "#endif" after that.
    const auto end = text.find("\n};\n\nstruct pgmdata");
    return text.substr(begin, end - begin);
}

// Pins the default output to the last byte. The array and the structure take their names from the
// path of the image, with the slash turned into an underscore.
TEST(FormatCsource, WholeFileForASmallImage) {
    // Nine samples make one full row and a row of one, so both the comma at a row's end and its
    // absence after the last value show. The values take in both ends of the range, the step from
    // 0x7f to 0x80, and 10 to 13, which need a padding zero.
    const std::string text =
        generate(make_image(3, 3, "", {0, 1, 0x7f, 0x80, 0xff, 10, 11, 12, 13}), "dir/logo.c",
                 "dir/logo.pgm");
    EXPECT_EQ(text, "/* dir/logo.c\n"
                    " *\n"
                    " * Converted from pgm file \"dir/logo.pgm\"\n"
                    " */\n"
                    "\n"
                    "\n"
                    "#ifndef __STRUCT_PGMDATA__\n"
                    "#define __STRUCT_PGMDATA__\n"
                    "\n"
                    "struct pgmdata\n"
                    "{\n"
                    "\tint width, height;\n"
                    "\tunsigned char *data;\n"
                    "};\n"
                    "\n"
                    "#endif\n"
                    "\n"
                    "unsigned char dir_logodata[9] = {\n"
                    "\t0x00, 0x01, 0x7f, 0x80, 0xff, 0x0a, 0x0b, 0x0c,\n"
                    "\t0x0d\n"
                    "};\n"
                    "\n"
                    "struct pgmdata dir_logopgm = {\n"
                    "\t3, /* width */\n"
                    "\t3, /* height */\n"
                    "\tdir_logodata\n"
                    "};\n");
}

// Read-only data, and the header that declares it: the definitions keep external linkage and C
// linkage in C++, and the header declares the array with its size.
TEST(FormatCsource, ReadOnlyWithItsHeader) {
    const pgm_image image = make_image(2, 1, "", {0xab, 0xcd});
    string_sink sink;
    // The object has a name because two texts are taken from it, the C file and then its header.
    // The header has to give the same names and the same array size as the file it goes with.
    csource text("out.c", "in.pgm", image, {.name = "logo", .read_only = true});
    text.write(sink);
    // The C file and the header must both carry this block unchanged. Its guard lets a source
    // include several headers, or sit beside another generated file, without defining the
    // structure twice.
    const std::string declaration = "#ifndef __STRUCT_PGMDATA__\n"
                                    "#define __STRUCT_PGMDATA__\n"
                                    "\n"
                                    "struct pgmdata\n"
                                    "{\n"
                                    "\tint width, height;\n"
                                    "\tunsigned char *data;\n"
                                    "};\n"
                                    "\n"
                                    "#endif\n";
    EXPECT_EQ(sink.text, "/* out.c\n"
                         " *\n"
                         " * Converted from pgm file \"in.pgm\"\n"
                         " */\n"
                         "\n"
                         "\n" +
                             declaration +
                             "\n"
                             "#ifdef __cplusplus\n"
                             "extern \"C\" {\n"
                             "#endif\n"
                             "extern const unsigned char logodata[2];\n"
                             "extern const struct pgmdata logopgm;\n"
                             "#ifdef __cplusplus\n"
                             "}\n"
                             "#endif\n"
                             "\n"
                             "const unsigned char logodata[2] = {\n"
                             "\t0xab, 0xcd\n"
                             "};\n"
                             "\n"
                             "#if defined(__GNUC__) && !defined(__cplusplus) && (__GNUC__ * 100 + "
                             "__GNUC_MINOR__ >= 406 || defined(__clang__))\n"
                             "#pragma GCC diagnostic push\n"
                             "#pragma GCC diagnostic ignored \"-Wcast-qual\"\n"
                             "#endif\n"
                             "const struct pgmdata logopgm = {\n"
                             "\t2, /* width */\n"
                             "\t1, /* height */\n"
                             "#ifdef __cplusplus\n"
                             "\tconst_cast<unsigned char *>(logodata)\n"
                             "#else\n"
                             "\t(unsigned char *)logodata\n"
                             "#endif\n"
                             "};\n"
                             "#if defined(__GNUC__) && !defined(__cplusplus) && (__GNUC__ * 100 + "
                             "__GNUC_MINOR__ >= 406 || defined(__clang__))\n"
                             "#pragma GCC diagnostic pop\n"
                             "#endif\n");
    // The macros restate the image as constants for the preprocessor. For this 2 x 1 image with
    // one byte a sample, STRIDE 2 times ROWS 1 gives the 2 in the declaration of the array.
    EXPECT_EQ(text.header("inc/logo.h"), "/* inc/logo.h\n"
                                         " *\n"
                                         " * Declares what \"out.c\" defines, converted from pgm "
                                         "file \"in.pgm\"\n"
                                         " */\n"
                                         "\n"
                                         "#ifndef PGMEMBED_logo_H\n"
                                         "#define PGMEMBED_logo_H\n"
                                         "\n"
                                         "#define PGMEMBED_logo_WIDTH 2\n"
                                         "#define PGMEMBED_logo_HEIGHT 1\n"
                                         "#define PGMEMBED_logo_BITS 8\n"
                                         "#define PGMEMBED_logo_STRIDE 2\n"
                                         "#define PGMEMBED_logo_ROWS 1\n"
                                         "#define PGMEMBED_logo_MAXVAL 255\n"
                                         "#define PGMEMBED_logo_LSB_FIRST 0\n"
                                         "#define PGMEMBED_logo_PAGES 0\n"
                                         "#define PGMEMBED_logo_INVERTED 0\n"
                                         "\n" +
                                             declaration +
                                             "\n"
                                             "#ifdef __cplusplus\n"
                                             "extern \"C\" {\n"
                                             "#endif\n"
                                             "\n"
                                             "extern const unsigned char logodata[2];\n"
                                             "extern const struct pgmdata logopgm;\n"
                                             "\n"
                                             "#ifdef __cplusplus\n"
                                             "}\n"
                                             "#endif\n"
                                             "\n"
                                             "#endif\n");
}

// Without --const the header declares the plain objects, under the prefix the C file uses, and
// its comment escapes its own path too. The C file that goes with a header declares both names
// extern, with the header's C linkage in C++, before it defines them; without a header it is as
// ever.
TEST(FormatCsource, PlainHeader) {
    const pgm_image image = make_image(3, 1, "", {1, 2, 3});
    string_sink sink;
    // c_linkage alone has to bring in the extern block. In the test above read_only did so, and
    // here the data stays writable.
    csource("out.c", "dir/my-img.pgm", image, {.name = {}, .read_only = false, .c_linkage = true})
        .write(sink);
    // The match runs on into the first line of the definition, so it also proves that the
    // declarations come directly before it and agree with it in type, name and size.
    EXPECT_NE(sink.text.find("#endif\n"
                             "\n"
                             "#ifdef __cplusplus\n"
                             "extern \"C\" {\n"
                             "#endif\n"
                             "extern unsigned char dir_my_imgdata[3];\n"
                             "extern struct pgmdata dir_my_imgpgm;\n"
                             "#ifdef __cplusplus\n"
                             "}\n"
                             "#endif\n"
                             "\n"
                             "unsigned char dir_my_imgdata[3] = {\n"),
              std::string::npos)
        << sink.text;
    // The search covers the whole file, which works because neither path contains the word
    // "extern".
    EXPECT_EQ(generate(image, "out.c", "dir/my-img.pgm").find("extern"), std::string::npos);
    const std::string header = csource("o*/.c", "dir/my-img.pgm", image).header("h*/.h");
    EXPECT_TRUE(header.starts_with(
        "/* h*\\/.h\n *\n * Declares what \"o*\\/.c\" defines, converted from pgm file "
        "\"dir/my-img.pgm\"\n */\n\n#ifndef PGMEMBED_dir_my_img_H\n"));
    // The declarations follow from the image and its path, so they are the same names and size as
    // in the C file above, although this csource has another output path.
    EXPECT_NE(header.find("\nextern unsigned char dir_my_imgdata[3];\n"
                          "extern struct pgmdata dir_my_imgpgm;\n"),
              std::string::npos);
}

// Alignment and section: the lines before the array's definition (after the C++ declarations of
// --const) in each compiler's spelling, and nothing else changed; the header stays as it is.
TEST(FormatCsource, PlacementGoesBeforeTheArrayOnly) {
    // Compares each file with its twin written without alignment and section, after inserting the
    // expected lines into the twin. Any other change that these two options caused would show up
    // as a difference.
    const pgm_image image = make_image(2, 1, "", {0xab, 0xcd});
    struct placement_case {
        // The lines must be exactly what precedes the definition, the final newline included,
        // since they are inserted as they stand.
        csource_options options;
        std::string_view lines;
    };
    const placement_case cases[] = {
        {{.name = "logo", .align = 64},
         "#if defined(_MSC_VER)\n"
         "__declspec(align(64))\n"
         "#elif defined(__GNUC__) || defined(__clang__)\n"
         "__attribute__((aligned(64)))\n"
         "#elif defined(__cplusplus) && __cplusplus >= 201103L\n"
         "alignas(64)\n"
         "#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= "
         "201112L\n"
         "_Alignas(64)\n"
         "#else\n"
         "#error \"this compiler is not known to align logodata to 64 bytes\"\n"
         "#endif\n"},
        {{.name = "logo", .section = ".img"},
         "#if defined(_MSC_VER)\n"
         "#pragma section(\".img\", read,write)\n"
         "__declspec(allocate(\".img\"))\n"
         "#elif defined(__GNUC__) || defined(__clang__)\n"
         "__attribute__((section(\".img\")))\n"
         "#else\n"
         "#error \"this compiler is not known to put logodata in section .img\"\n"
         "#endif\n"},
        // A Mach-O segment and section, which every other target refuses.
        {{.name = "logo", .read_only = true, .align = 4, .section = "__DATA,__img"},
         "#if !(defined(__APPLE__) && defined(__MACH__))\n"
         "#error \"section __DATA,__img names a Mach-O segment and its section, and this target "
         "is not Mach-O: convert the image again with a section name without a comma\"\n"
         "#endif\n"
         "#if defined(_MSC_VER)\n"
         "#pragma section(\"__DATA,__img\", read)\n"
         "__declspec(allocate(\"__DATA,__img\")) __declspec(align(4))\n"
         "#elif defined(__GNUC__) || defined(__clang__)\n"
         "__attribute__((aligned(4), section(\"__DATA,__img\")))\n"
         "#else\n"
         "#error \"this compiler is not known to align logodata to 4 bytes or to put logodata in "
         "section __DATA,__img\"\n"
         "#endif\n"},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Starts from the same options and clears just the two under test, so that name, read_only
        // and the rest stay equal in both texts.
        csource_options plain = c.options;
        plain.align = 0;
        plain.section.reset();
        string_sink placed, unplaced;
        csource text("out.c", "in.pgm", image, c.options);
        text.write(placed);
        csource plain_text("out.c", "in.pgm", image, plain);
        plain_text.write(unplaced);
        const std::string definition = c.options.read_only ? "const unsigned char logodata[2] = {"
                                                           : "unsigned char logodata[2] = {";
        std::string expected = unplaced.text;
        // The leading newline pins the match to the start of a line. The insertion goes one past
        // it, so the placement lines begin a line of their own, directly above the definition.
        const std::size_t at = expected.find("\n" + definition);
        ASSERT_NE(at, std::string::npos);
        expected.insert(at + 1, c.lines);
        EXPECT_EQ(placed.text, expected);
        // Placement belongs to the definition, so asking for it must not alter what other sources
        // include.
        EXPECT_EQ(text.header("out.h"), plain_text.header("out.h"));
    }
}

// Accepted values are powers of two from 1 to 4096, in plain decimal digits with nothing around
// them. "0064" gives 64, so a leading zero does not mean octal. "8192" is a power of two but above
// the limit. The two long numbers are 2^32 + 1 and 2^64, which would wrap to 1 and 0 in 32 and 64
// bits, so overflow has to be noticed and not just masked by the range check.
TEST(ParseAlignment, Table) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"1", 1},
        {"2", 2},
        {"64", 64},
        {"4096", 4096},
        {"0064", 64},
        {"0", std::nullopt},
        {"3", std::nullopt},
        {"96", std::nullopt},
        {"8192", std::nullopt},
        {"4097", std::nullopt},
        {"4294967297", std::nullopt}, // 2^32 + 1: 1 once wrapped
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+4", std::nullopt},
        {"-4", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"0x10", std::nullopt},
        {"16k", std::nullopt},
        {"1e3", std::nullopt},
    };
    // The text is quoted in the message because some cases differ only by a space or are empty.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_alignment(text), expected) << '"' << text << '"';
}

TEST(IsValidSection, Table) {
    const std::pair<std::string_view, bool> cases[] = {
        {".img", true},         {".rodata.img", true},
        {"qspi_flash", true},   {"IMG2", true},
        {"__DATA,__img", true}, {"", false},
        {"a,b,c", false},       {",img", false},
        {"img,", false},        {".img#x", false},
        {".img@x", false},      {".img;x", false},
        {".img$x", false},      {".img x", false},
        {".img\tx", false},     {"\"img\"", false},
        {".img\\", false},      {".img\nx", false},
        {"a-b", false},         {std::string_view("a\0b", 3), false},
        {"\xc3\xa9", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(is_valid_section(name), valid) << '"' << name << '"';
}

// Compares only the rows, for lengths where the last row is full, short by one or just begun. At
// 49 bytes a row, 171,192 samples are 21,399 rows and 1,048,551 bytes, 25 short of a mebibyte; one
// more row crosses it.
TEST(FormatCsource, RowsOfEight) {
    // Sizes around the row length, and around the output buffer of a megabyte (49 bytes a row).
    const std::size_t sizes[] = {1,  2,  7,      8,      9,      15,     16,      17,
                                 64, 65, 171192, 171193, 171200, 171201, 1 << 20, (1 << 20) + 3};
    std::mt19937 random(42);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> raster(size);
        for (auto& b : raster)
            b = static_cast<unsigned char>(random());
        // A width of 1 lets the height be any sample count. The rows of eight in the text do not
        // follow the rows of the image, so the shape makes no difference here.
        const std::string text =
            generate(make_image(1, static_cast<std::int32_t>(size), "", raster));
        EXPECT_TRUE(same_text(body_of(text), reference_body(raster)));
    }
}

// The row formatter against the reference, every byte value included; and it writes no further
// than it says.
TEST(HexRows, MatchesTheReference) {
    // 2,048 samples make 256 rows. The first 256 samples are the values 0 to 255 in order, so each
    // value appears at least once; the random rest puts values in other columns.
    std::vector<unsigned char> samples(256 * 8);
    std::mt19937 random(5);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i < 256 ? i : random());
    const std::size_t rows = samples.size() / 8;
    // Room for the rows, for the slack, and for 16 marker bytes behind both. '@' never occurs in a
    // row, so an overwritten marker shows.
    std::string out(rows * hex_row_length + hex_row_slack + 16, '@');
    char* end = hex_rows(out.data(), samples.data(), rows);
    EXPECT_EQ(end, out.data() + rows * hex_row_length);
    // hex_rows ends each row with ",\n", the last one included, because the caller may have more
    // rows to add. The reference stops after the last value, so the two bytes are added to it.
    EXPECT_TRUE(same_text(out.substr(0, rows * hex_row_length), reference_body(samples) + ",\n"));
    // The slack may be overwritten with anything, so it is skipped here. A caller must have
    // hex_row_slack bytes free behind the last row it asks for.
    EXPECT_EQ(out.substr(rows * hex_row_length + hex_row_slack), std::string(16, '@'));
}

// 11 x 3, two lines of strings; the first samples are a '?', a '"' and a '\\'.
pgm_image two_lines_image() {
    // 33 is one more than the 32 samples of a line in the C strings form, so the second line holds
    // a single sample.
    std::vector<unsigned char> raster(33);
    // The values climb by 8 and wrap at 256: index 3 gives 31, or 0x1f, index 31 gives 255, or
    // 0xff, and index 32 gives 263, which is stored as 0x07.
    for (std::size_t i = 0; i < raster.size(); ++i)
        raster[i] = static_cast<unsigned char>(i * 8 + 7);
    // These three characters have a meaning of their own in C source: a quote ends a string, a
    // backslash starts an escape, and question marks can form trigraphs. The forms of strings must
    // write them as numbers like the other samples.
    raster[0] = '?';
    raster[1] = '"';
    raster[2] = '\\';
    return make_image(11, 3, "", raster);
}

// The --strings form whole: the plain form's text, with the stop for C++ and MSVC after the
// head comment, the pragmas and the attribute around the array alone, and lines of 32 samples
// as hexadecimal escapes; the header is the plain form's.
TEST(StringsForm, WholeFileWithItsHeader) {
    const pgm_image image = two_lines_image();
    const csource_options plain{.name = "logo", .read_only = true};
    // A copy that differs in the form alone, so each difference between the two texts comes from
    // the form.
    csource_options strings = plain;
    strings.form = output_form::strings;
    string_sink plain_sink, strings_sink;
    csource("out.c", "in.pgm", image, plain).write(plain_sink);
    csource text("out.c", "in.pgm", image, strings);
    text.write(strings_sink);

    // Fails if the text to replace is not there, because a silent miss would leave the expected
    // text unedited. The ASSERT returns from the lambda only, and the test carries on to its
    // comparison.
    const auto replace = [](std::string& s, std::string_view from, std::string_view to) {
        const auto at = s.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        s.replace(at, from.size(), to);
    };
    std::string expected = plain_sink.text;
    // The three newlines after the head comment occur once in the plain file, and the guard is
    // opened there so that it encloses all the code below.
    replace(expected, " */\n\n\n",
            " */\n"
            "\n"
            "#if defined(__cplusplus) || (defined(_MSC_VER) && !defined(__clang__))\n"
            "#error \"this file holds its image as C string literals (pgmembed --strings): "
            "compile it as C, or convert the image again without --strings\"\n"
            "#else\n"
            "\n");
    // The list of numbers, from its declarator to its "};".
    const auto list = expected.find("const unsigned char logodata[33] = {\n");
    ASSERT_NE(list, std::string::npos);
    // The 4 is the length of "\n};\n", so the whole definition goes, closing line included. substr
    // returns a copy, which keeps the searched text intact while expected is edited. In the new
    // text 33 escapes fill an array of 33, leaving no room for the literal's terminating zero. C
    // allows that and C++ does not, hence the #error at the top; the nonstring attribute tells
    // compilers that know it that no terminator is meant.
    replace(
        expected, expected.substr(list, expected.find("\n};\n", list) + 4 - list),
        "#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ * 100 + __GNUC_MINOR__ >= 406)\n"
        "#pragma GCC diagnostic push\n"
        "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
        "#endif\n"
        "#if defined(__has_attribute)\n"
        "#if __has_attribute(nonstring)\n"
        "__attribute__((nonstring))\n"
        "#endif\n"
        "#endif\n"
        "const unsigned char logodata[33] =\n"
        "\t\"\\x3f\\x22\\x5c\\x1f\\x27\\x2f\\x37\\x3f\\x47\\x4f\\x57\\x5f\\x67\\x6f\\x77\\x7f"
        "\\x87\\x8f\\x97\\x9f\\xa7\\xaf\\xb7\\xbf\\xc7\\xcf\\xd7\\xdf\\xe7\\xef\\xf7\\xff\"\n"
        "\t\"\\x07\";\n"
        "#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ * 100 + __GNUC_MINOR__ >= 406)\n"
        "#pragma GCC diagnostic pop\n"
        "#endif\n");
    // Closes the #else opened after the head comment, so it has to be the last thing in the file.
    expected += "\n#endif\n";
    EXPECT_EQ(strings_sink.text, expected);
    EXPECT_EQ(text.header("logo.h"), csource("out.c", "in.pgm", image, plain).header("logo.h"));
}

// How a form of strings writes its lines of samples.
struct string_lines {
    std::size_t samples;     // a line
    const char* escape;      // a sample, for snprintf
    std::string_view begin;  // each line's first bytes
    std::string_view end;    // the end of each line but the last
    std::string_view finish; // the end of the last
};
// A full line is 2 + 32 * 4 + 2 = 132 bytes. Adjacent literals are joined by the compiler, so only
// the last line carries the semicolon that ends the definition.
constexpr string_lines c_lines{32, "\\x%02x", "\t\"", "\"\n", "\";"};
// The text passes through two readers. The C++ compiler turns "\\x3f" into "\x3f", and the
// assembler turns that into the byte, which is why there are two backslashes a sample. A full line
// is 13 + 256 * 5 + 6 = 1,299 bytes. All lines end alike, because the asm statement goes on after
// them.
constexpr string_lines cxx_lines{256, "\\\\x%02x", "\t\"\\t.ascii \\\"", "\\\"\\n\"\n",
                                 "\\\"\\n\"\n"};

// The samples of a form of strings written out the long way: one printf per sample.
std::string reference_lines(const std::vector<unsigned char>& raster, const string_lines& form) {
    std::string body;
    // The longer of the two escapes is five characters, so with its terminator it fits.
    char value[8];
    for (std::size_t i = 0; i < raster.size(); ++i) {
        std::snprintf(value, sizeof value, form.escape, raster[i]);
        body += i % form.samples == 0 ? form.begin : "";
        body += value;
        // The last sample is tested first, because it may also fill its line. 32 samples in the C
        // form must end in "\";" and not in the ending of a line that another one follows.
        if (i + 1 == raster.size())
            body += form.finish;
        else if (i % form.samples == form.samples - 1)
            body += form.end;
    }
    return body;
}

// The line formatter against the reference, every byte value included, at every offset of a
// line; and it writes no further than it says.
TEST(StringRows, MatchesTheReference) {
    // Each run of the 256 values starts one later than the one before, so that every value
    // comes at every place of a line.
    std::vector<unsigned char> samples(256 * string_row_samples);
    // Adding i / 256 shifts each run: sample 255 is 255, sample 256 is 257 stored as 1, and sample
    // 511 is 512 stored as 0.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i + i / 256);
    const std::size_t lines = samples.size() / string_row_samples;
    // There is no slack here, unlike with hex_rows: the markers start directly behind the last
    // line, so string_rows may not touch a single byte past it.
    std::string out(lines * string_line_length + 16, '@');
    char* end = string_rows(out.data(), samples.data(), lines);
    EXPECT_EQ(end, out.data() + lines * string_line_length);
    std::string expected = reference_lines(samples, c_lines);
    // string_rows ends all its lines with a quote and a newline, the last one too, and leaves the
    // semicolon to its caller. The reference finishes the definition, so its last two bytes are
    // exchanged.
    expected.replace(expected.size() - 2, 2, "\"\n");
    EXPECT_TRUE(same_text(out.substr(0, lines * string_line_length), expected));
    EXPECT_EQ(out.substr(lines * string_line_length), std::string(16, '@'));
}

// The --cxx-strings lines against the reference, every byte value at every offset of a line,
// whole lines and a line of each shorter count; neither writes past the line's end.
TEST(AssemblerRows, MatchesTheReference) {
    std::vector<unsigned char> samples(256 * assembler_row_samples);
    // Here a run of 256 values is exactly one line, so each line is the one before it moved left
    // by one sample.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i + i / 256);
    const std::size_t lines = samples.size() / assembler_row_samples;
    std::string out(lines * assembler_row_length + 16, '@');
    char* end = assembler_rows(out.data(), samples.data(), lines);
    EXPECT_EQ(end, out.data() + lines * assembler_row_length);
    // No ending has to be patched, since this form's last line ends like the others.
    EXPECT_TRUE(same_text(out.substr(0, lines * assembler_row_length),
                          reference_lines(samples, cxx_lines)));
    EXPECT_EQ(out.substr(lines * assembler_row_length), std::string(16, '@'));
    // assembler_row writes one line of fewer samples than a full one, so the counts run from 1 to
    // 255. A count of zero is not asked for.
    for (std::size_t count = 1; count < assembler_row_samples; ++count) {
        SCOPED_TRACE(count);
        // Takes the samples from count up to twice count, so each line starts at another value.
        // The highest index read is 509, well inside the samples.
        const std::vector<unsigned char> line(samples.begin() + static_cast<std::ptrdiff_t>(count),
                                              samples.begin() +
                                                  static_cast<std::ptrdiff_t>(2 * count));
        const std::string expected = reference_lines(line, cxx_lines);
        std::string text(expected.size() + 16, '@');
        // The return value is the end of what was written, which is where a caller goes on
        // writing.
        EXPECT_EQ(assembler_row(text.data(), line.data(), count), text.data() + expected.size());
        // Compares line and markers in one go, so a line that is too short, too long or followed
        // by a stray byte fails alike.
        EXPECT_EQ(text, expected + std::string(16, '@'));
    }
}

// The --cxx-strings form whole, for a read-only image with a section and an alignment: the stop
// for C and other compilers, the declarations of C linkage, the asm statement with the lines of
// each object format, the samples (one line of 33), and the plain form's structure; the header
// is the plain form's.
TEST(StringsCxxForm, WholeFileWithItsHeader) {
    const pgm_image image = two_lines_image();
    // The plain options have neither alignment nor section, and the header comparison at the end
    // relies on that: form and placement must both leave the header unchanged.
    const csource_options plain{.name = "logo", .read_only = true};
    csource_options cxx = plain;
    cxx.form = output_form::cxx_strings;
    cxx.align = 16;
    cxx.section = ".img";
    string_sink sink;
    csource text("out.cpp", "in.pgm", image, cxx);
    text.write(sink);
    // With 256 samples to a line, all 33 fit in one .ascii line. The string is kept apart from the
    // rest because the lines are the same for each object format.
    const std::string rows = "\t\"\\t.ascii \\\""
                             "\\\\x3f\\\\x22\\\\x5c\\\\x1f\\\\x27\\\\x2f\\\\x37\\\\x3f"
                             "\\\\x47\\\\x4f\\\\x57\\\\x5f\\\\x67\\\\x6f\\\\x77\\\\x7f"
                             "\\\\x87\\\\x8f\\\\x97\\\\x9f\\\\xa7\\\\xaf\\\\xb7\\\\xbf"
                             "\\\\xc7\\\\xcf\\\\xd7\\\\xdf\\\\xe7\\\\xef\\\\xf7\\\\xff"
                             "\\\\x07\\\"\\n\"\n";
    // The asm defines the array, and the C++ code knows it only through its extern "C"
    // declaration, so the label must be the name the compiler will refer to. That takes a leading
    // underscore on Mach-O and on 32-bit x86 Windows, and none in the other branches. The section
    // flags "a" and "dr" leave out writing, as read_only asks. What opens the section must match
    // what closes it after the samples: .pushsection goes with .popsection, and the .section of
    // GCC on Windows goes with .text.
    const std::string expected =
        "/* out.cpp\n *\n * Converted from pgm file \"in.pgm\"\n */\n\n"
        "#if !defined(__cplusplus) || !(defined(__GNUC__) || defined(__clang__))\n"
        "#error \"this file holds its image as assembler lines (pgmembed --cxx-strings): compile "
        "it as C++ with GCC or Clang, or convert the image again without --cxx-strings\"\n"
        "#else\n\n"
        "#ifndef __STRUCT_PGMDATA__\n#define __STRUCT_PGMDATA__\n\n"
        "struct pgmdata\n{\n\tint width, height;\n\tunsigned char *data;\n};\n\n#endif\n\n"
        "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
        "extern const unsigned char logodata[33];\n"
        "extern const struct pgmdata logopgm;\n"
        "#ifdef __cplusplus\n}\n#endif\n\n"
        "#pragma GCC diagnostic push\n"
        "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
        "__asm__(\n"
        "#if defined(__ELF__)\n"
        "\t\"\\t.pushsection .img,\\\"a\\\",%progbits\\n\"\n"
        "\t\"\\t.balign 16\\n\"\n"
        "\t\"\\t.globl logodata\\n\"\n"
        "#ifdef PGMEMBED_HIDDEN\n"
        "\t\"\\t.hidden logodata\\n\"\n"
        "#endif\n"
        "\t\"\\t.type logodata, %object\\n\"\n"
        "\t\"\\t.size logodata, 33\\n\"\n"
        "\t\"logodata:\\n\"\n"
        "#elif defined(__APPLE__) && defined(__MACH__)\n"
        "\t\"\\t.pushsection .img\\n\"\n"
        "\t\"\\t.balign 16\\n\"\n"
        "\t\"\\t.globl _logodata\\n\"\n"
        "#ifdef PGMEMBED_HIDDEN\n"
        "\t\"\\t.private_extern _logodata\\n\"\n"
        "#endif\n"
        "\t\"_logodata:\\n\"\n"
        "#elif defined(_WIN32) || defined(__CYGWIN__)\n"
        "#if defined(__clang__)\n"
        "\t\"\\t.pushsection .img,\\\"dr\\\"\\n\"\n"
        "#else\n"
        "\t\"\\t.section .img,\\\"dr\\\"\\n\"\n"
        "#endif\n"
        "#if defined(__i386__) || defined(_M_IX86)\n"
        "\t\"\\t.balign 16\\n\"\n"
        "\t\"\\t.globl _logodata\\n\"\n"
        "\t\"_logodata:\\n\"\n"
        "#else\n"
        "\t\"\\t.balign 16\\n\"\n"
        "\t\"\\t.globl logodata\\n\"\n"
        "\t\"logodata:\\n\"\n"
        "#endif\n"
        "#else\n"
        "#error \"pgmembed --cxx-strings writes for ELF, Mach-O and COFF objects only: convert the "
        "image again without --cxx-strings\"\n"
        "#endif\n" +
        rows +
        "#if (defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__)\n"
        "\t\"\\t.text\\n\"\n"
        "#else\n"
        "\t\"\\t.popsection\\n\"\n"
        "#endif\n"
        ");\n"
        "#pragma GCC diagnostic pop\n"
        "#if (defined(_WIN32) || defined(__CYGWIN__)) && !defined(__clang__)\n"
        "static const char pgmembed_logodata_end[1] __attribute__((used, "
        "section(\".rdata$pgmembed\"))) = {0};\n"
        "#endif\n\n"
        "#if defined(__GNUC__) && !defined(__cplusplus) && "
        "(__GNUC__ * 100 + __GNUC_MINOR__ >= 406 || defined(__clang__))\n"
        "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wcast-qual\"\n#endif\n"
        "const struct pgmdata logopgm = {\n\t11, /* width */\n\t3, /* height */\n"
        "#ifdef __cplusplus\n\tconst_cast<unsigned char *>(logodata)\n#else\n"
        "\t(unsigned char *)logodata\n#endif\n};\n"
        "#if defined(__GNUC__) && !defined(__cplusplus) && "
        "(__GNUC__ * 100 + __GNUC_MINOR__ >= 406 || defined(__clang__))\n"
        "#pragma GCC diagnostic pop\n#endif\n"
        "\n#endif\n";
    // The literal is several kilobytes long, so a mismatch is better shown as an offset and two
    // excerpts.
    EXPECT_TRUE(same_text(sink.text, expected));
    EXPECT_EQ(text.header("logo.h"), csource("out.cpp", "in.pgm", image, plain).header("logo.h"));
}

// Both forms of strings: sizes around the line length, and around the output buffer of a
// megabyte (lines of 32 samples in 133 bytes, and of 256 in 1,299).
TEST(StringsForm, LinesOfEachForm) {
    // Each form brings the text just before and just after its lines. For the C++ form, "without
    // --cxx-strings" also ends the guard's #error, but "#else" follows there; the "#endif" in the
    // marker selects the later one. As for sizes, 206,592 samples are 807 lines of 1,299 bytes,
    // 1,048,293 in all, and the next line crosses a mebibyte.
    const struct {
        bool cxx;
        std::string begin, end; // around the lines
        const string_lines& lines;
        std::vector<std::size_t> sizes;
    } forms[] = {
        {false,
         "] =\n",
         "\n" + std::string(strings_array_end),
         c_lines,
         {1, 2, 31, 32, 33, 63, 64, 65, 96, 97, 252288, 252289, 252320, 252321, 252352, 252353,
          1 << 20, (1 << 20) + 31}},
        {true,
         "without --cxx-strings\"\n#endif\n",
         "#if (defined(_WIN32)",
         cxx_lines,
         {1, 2, 255, 256, 257, 511, 512, 513, 206592, 206593, 206848, 206849, 1 << 20,
          (1 << 20) + 255}},
    };
    std::mt19937 random(19);
    for (const auto& form : forms) {
        csource_options options;
        options.form = form.cxx ? output_form::cxx_strings : output_form::strings;
        for (const std::size_t size : form.sizes) {
            SCOPED_TRACE(testing::Message() << (form.cxx ? "c++ " : "c ") << size);
            std::vector<unsigned char> raster(size);
            for (auto& b : raster)
                b = static_cast<unsigned char>(random());
            string_sink sink;
            csource("out.c", "in.pgm", make_image(1, static_cast<std::int32_t>(size), "", raster),
                    options)
                .write(sink);
            const std::string& text = sink.text;
            // The lines start behind the marker, so its length is added to the place where it was
            // found.
            const auto begin = text.find(form.begin) + form.begin.size();
            const auto end = text.find(form.end);
            ASSERT_NE(end, std::string::npos);
            EXPECT_TRUE(
                same_text(text.substr(begin, end - begin), reference_lines(raster, form.lines)));
            // Whatever the number of lines, the structure and the guard's #endif must still
            // follow. The array is called indata because the image's path is in.pgm.
            EXPECT_TRUE(text.ends_with("\tindata\n};\n\n#endif\n"));
        }
    }
}

// Exactly width x height values, however many bytes follow the raster.
TEST(FormatCsource, DeclaresAndHoldsWidthTimesHeightValues) {
    // The raster given below has seven bytes in both cases, so the 6 and the 1 can only come from
    // the dimensions.
    const struct {
        std::int32_t width, height;
        std::string_view array, fields;
    } cases[] = {
        {2, 3, "indata[6] = {\n\t0x01, 0x02, 0x03, 0x04, 0x05, 0x06\n};\n",
         "\t2, /* width */\n\t3, /* height */\n"},
        {1, 1, "indata[1] = {\n\t0x01\n};\n", "\t1, /* width */\n\t1, /* height */\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.array);
        const std::string text = generate(make_image(c.width, c.height, "", {1, 2, 3, 4, 5, 6, 7}));
        // The searched text includes the closing brace, so a surplus seventh value would break the
        // match and not just trail behind it.
        EXPECT_NE(text.find(c.array), std::string::npos);
        EXPECT_NE(text.find(c.fields), std::string::npos);
    }
}

// The text goes to the sink in large pieces, not one a row or a value: every write but the last
// holds 16 KiB or more. Nor is it held whole: no write holds more than 4 MiB.
TEST(FormatCsource, WritesInLargePiecesNotTheWholeText) {
    // The bounds are 16,384 and 4,194,304 bytes. The shifts are made on std::size_t so that they
    // have the type of the sizes they are compared with.
    constexpr std::size_t least = std::size_t{16} << 10, most = std::size_t{4} << 20;
    // Three ways to fill the buffer: hardly at all, with rows, and with paths. 1,048,576 samples
    // are 131,072 rows of 49 bytes, about 6.1 MiB, which cannot go out in one write under the
    // upper bound. The two paths come to 5 MiB, so copying the head comment in one piece would
    // break it too.
    const struct {
        std::string_view name;
        pgm_image image;
        std::string out, in;
    } cases[] = {
        {"one byte", make_image(1, 1, "", {1}), "o.c", "i.pgm"},
        {"a megabyte, about 6 MiB of text",
         make_image(1024, 1024, "", std::vector<unsigned char>(1 << 20, 0x55)), "o.c", "i.pgm"},
        {"paths of megabytes", make_image(1, 1, "", {1}), std::string(3 << 20, 'o'),
         std::string(2 << 20, 'i')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        string_sink sink;
        csource(c.out, c.in, c.image).write(sink);
        const std::vector<std::size_t>& writes = sink.writes;
        // Without a single write the loop below would pass without checking a thing.
        ASSERT_FALSE(writes.empty());
        for (std::size_t i = 0; i < writes.size(); ++i) {
            // The last write holds whatever is left over, so it may be small, but an empty one is
            // an error.
            const bool last = i + 1 == writes.size();
            // The first write out of bounds is reported, not every one.
            ASSERT_TRUE(writes[i] <= most && (last ? writes[i] > 0 : writes[i] >= least))
                << "write " << i + 1 << " of " << writes.size() << " holds " << writes[i]
                << " bytes";
        }
    }
}

TEST(FormatCsource, PathsLongerThanTheBuffer) {
    // Both paths are longer than a mebibyte, so each has to be passed on in several pieces without
    // losing or repeating a byte at the joins.
    const std::string out(3 << 20, 'o');
    const std::string in = std::string(2 << 20, 'i') + ".pgm";
    const std::string text = generate(make_image(1, 1, "", {9}), out, in);
    EXPECT_TRUE(same_text(text.substr(0, 3 + out.size() + 1), "/* " + out + "\n"));
    EXPECT_NE(text.find(" * Converted from pgm file \"" + in + "\"\n */\n"), std::string::npos);
    // The path is copied whole into the comment, while the identifier takes just its first 31
    // characters. The search pins both that cut and the lone sample, 9, behind it.
    EXPECT_NE(text.find("unsigned char " + in.substr(0, 31) + "data[1] = {\n\t0x09\n};"),
              std::string::npos);
}

// The prefix comes from the whole path, not from the file name alone: it is cut at the first dot,
// and bytes that cannot stand in an identifier become underscores. Hence "./logo.pgm" gives
// nothing, and the two UTF-8 bytes of "é" give two underscores. The limit of 31 also counts
// directories: in the last case the slash after "here" is the 31st byte, so the file's own name is
// lost entirely.
TEST(IdentifierPrefix, Table) {
    const struct {
        std::string_view path, prefix;
    } cases[] = {
        {"logo.pgm", "logo"},
        {"Logo.PGM", "Logo"},
        {"logo", "logo"},
        {"logo.tar.pgm", "logo"},
        {"./logo.pgm", ""},
        {"../logo.pgm", ""},
        {".pgm", ""},
        {"", ""},
        {"dir/logo.pgm", "dir_logo"},
        {"/abs/dir/logo.pgm", "_abs_dir_logo"},
        {"my-img.pgm", "my_img"},
        {"sub dir/pic.pgm", "sub_dir_pic"},
        {"9lives.pgm", "_9lives"},
        {"café.pgm", "caf__"},
        {"x[1];int evil;char y", "x_1__int_evil_char_y"},
        {"_under_score.pgm", "_under_score"},
        // 31 bytes are kept, then cut at the first dot among them
        {"abcdefghijklmnopqrstuvwxyz01234567.pgm", "abcdefghijklmnopqrstuvwxyz01234"},
        {"abcdefghijklmnopqrstuvwxyz0123.pgm", "abcdefghijklmnopqrstuvwxyz0123"},
        {"abcdefghijklmnopqrstuvwxyz01234.pgm", "abcdefghijklmnopqrstuvwxyz01234"},
        // A leading digit's '_' counts among the 31 characters.
        {"0123456789012345678901234567890123.pgm", "_012345678901234567890123456789"},
        {"012345678901234567890123456789.pgm", "_012345678901234567890123456789"},
        {"01234567890123456789012345678.pgm", "_01234567890123456789012345678"},
        {"very/long/directory/names/here/x.pgm", "very_long_directory_names_here_"},
    };
    for (const auto& c : cases) {
        const std::string prefix = identifier_prefix(c.path);
        EXPECT_EQ(prefix, c.prefix) << c.path;
        // An empty prefix is a possible result, so it is let through. Any other has to satisfy the
        // rule for names given by hand.
        EXPECT_TRUE(prefix.empty() || is_valid_name(prefix)) << prefix; // what --name takes
    }
}

TEST(CommentEscape, Table) {
    const struct {
        std::string_view path, printed;
    } cases[] = {
        {"sub dir/pic.pgm", "sub dir/pic.pgm"},
        {"a*/b", "a*\\/b"},
        {"a/*b", "a/\\*b"},
        {"/*/", "/\\*\\/"},
        {"**//**", "**\\//\\**"},
        {"line\nfeed", "line\\nfeed"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {"back\\slash\\", "back\\\\slash\\\\"},
        {"trigraph?\?/", "trigraph?\\?/"},
        {"?\?\?", "?\\?\\?"},
        {"quote\"", "quote\""},
        {"\xff\xfe invalid utf-8", "\xff\xfe invalid utf-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comment_escape(c.path), c.printed) << c.path;
}

TEST(FormatCsource, CraftedPathsStayInsideTheComment) {
    const std::string text = generate(make_image(1, 1, "", {1}), "a*/\nint x;/*\\", "b\r\n*/?\?/");
    // The cut is made where the include guard starts, so everything before it must be the one
    // comment, still five lines long.
    EXPECT_EQ(
        text.substr(0, text.find("\n\n\n#ifndef")),
        "/* a*\\/\\nint x;/\\*\\\\\n *\n * Converted from pgm file \"b\\r\\n*\\/?\\?/\"\n */");
}

} // namespace
} // namespace pgmembed

namespace pgmembed {
namespace {

// The form without options, and each one that an option of the table chooses.
std::vector<output_form> every_form() {
    // The plain numbers come first by hand, since no option chooses them. The others are read from
    // the option table, so a form added there is tested by the loops below without a change here.
    std::vector<output_form> forms{output_form::numbers};
    for (const option& o : options())
        if (o.form)
            forms.push_back(*o.form);
    return forms;
}

// Every form with each option that changes its text, at sizes around the rows of each form and
// beyond a block: length() is the length that write hands on.
TEST(FormatCsource, LengthIsWhatWriteWrites) {
    // Holds length() to the true size for 12 sample counts and 8 sets of options, which makes 96
    // files for each form.
    const std::vector<output_form> forms = every_form();
    // The last set has an input name that grows when it is escaped, so a length computed from the
    // raw name would be too small. The set with everything switched on catches parts that are
    // counted correctly only on their own.
    const csource_options option_sets[] = {
        {},
        {.name = "logo"},
        {.read_only = true},
        {.c_linkage = true},
        {.align = 64},
        {.section = "__DATA,__img"},
        {.read_only = true, .c_linkage = true, .align = 4096, .section = ".rodata.img"},
        {.input_name = "a*/b\n.pgm"},
    };
    const std::size_t sizes[] = {1, 7, 8, 9, 31, 32, 33, 255, 256, 257, 100000, (1 << 20) + 5};
    std::mt19937 random(31);
    for (const std::size_t size : sizes) {
        std::vector<unsigned char> raster(size);
        for (auto& b : raster)
            b = static_cast<unsigned char>(random());
        const pgm_image image = make_image(1, static_cast<std::int32_t>(size), "", raster);
        for (const output_form form : forms)
            for (csource_options options : option_sets) {
                // The loop variable is a copy, so setting the form leaves the shared table as it
                // was for the next form.
                options.form = form;
                SCOPED_TRACE(testing::Message() << size << " samples, form " << int(form));
                string_sink sink;
                csource text("dir/o*/ut.c", "my-img.pgm", image, options);
                // The length is asked for before anything is written, so it must come from the
                // image and the options and not from a count kept while writing.
                const std::uint64_t length = text.length();
                text.write(sink);
                EXPECT_EQ(length, sink.text.size());
            }
    }
}

// The array holds the bytes it is given, whatever the dimensions that the structure gives.
TEST(FormatCsource, HoldsTheBytesItIsGiven) {
    // 16 x 2 with three bytes: a count taken from the dimensions would give 32 at a byte a sample.
    // The array has to have 3 elements while the structure still says 16 and 2, which lets samples
    // be packed more tightly than a byte each.
    const unsigned char bytes[] = {0xf0, 0x0f, 0xaa};
    string_sink sink;
    csource("out.c", "in.pgm", csource_image(16, 2, bytes), {.name = "bits"}).write(sink);
    EXPECT_NE(sink.text.find("unsigned char bitsdata[3] = {\n\t0xf0, 0x0f, 0xaa\n};\n\n"
                             "struct pgmdata bitspgm = {\n\t16, /* width */\n\t2, /* height */\n"),
              std::string::npos)
        << sink.text;
}

} // namespace
} // namespace pgmembed

namespace pgmembed {
namespace {

// Every form, with its rows of each length crossing the block's end at every offset: a block
// of one byte, the smallest, of sizes about a row, and of 1 MiB give the same text, and every
// write but the last is a whole number of blocks (one block, where it is at least a row).
TEST(FormatCsource, AnyBlockSizeGivesTheSameText) {
    // Compares each block size with a single write of the whole text. It shows that a row, a path
    // or a piece of fixed text may be split at any byte without a trace in the result.
    const std::vector<output_form> forms = every_form();
    // The sizes sit on and beside the lengths of a full row: 49 bytes for numbers, 132 for C
    // strings and 1,299 for assembler lines. With blocks of 1 to 3 bytes nearly everything is
    // split.
    const std::size_t blocks[] = {1, 2, 3, 48, 49, 50, 131, 132, 1298, 1299, 1300, 4096, 1u << 20};
    // More than 1 MiB of text in every form.
    std::vector<unsigned char> raster((1 << 18) + 3);
    std::mt19937 random(2);
    for (auto& b : raster)
        b = static_cast<unsigned char>(random());
    const pgm_image image = make_image(1, static_cast<std::int32_t>(raster.size()), "", raster);
    for (const output_form form : forms) {
        const csource_options options{.read_only = true, .form = form, .align = 32};
        string_sink whole;
        // A block of 1 GiB is larger than any text here, so the writer never has to cut.
        csource("out.c", "in.pgm", image, options, std::size_t{1} << 30).write(whole);
        // If this were more than one write, the reference would itself depend on joins, and the
        // comparisons below would prove less.
        ASSERT_EQ(whole.writes.size(), 1u);
        for (const std::size_t block : blocks) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << ", block " << block);
            string_sink sink;
            csource("out.c", "in.pgm", image, options, block).write(sink);
            // The text must match before the sizes of the writes mean anything; a mismatch here
            // does not stop the check of the sizes.
            EXPECT_TRUE(same_text(sink.text, whole.text));
            // A block that holds the room of a row holds a row.
            const bool whole_rows = block >= form_of(form).row_room();
            // Stops before the last write, which holds the remainder. When the block is smaller
            // than a row's room, one write may carry several blocks, so only divisibility is
            // asked: with a block of 2, writes of 2 or 48 bytes both pass. From row_room() upwards
            // each write must be exactly one block.
            for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i)
                ASSERT_TRUE(whole_rows ? sink.writes[i] == block : sink.writes[i] % block == 0)
                    << "write " << i + 1 << " of " << sink.writes.size() << " holds "
                    << sink.writes[i] << " bytes";
        }
    }
}

} // namespace
} // namespace pgmembed
