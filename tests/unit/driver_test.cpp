#include "driver.hpp"
#include "error.hpp"
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pgmembed {
namespace {

// What run makes of the words after the program's name: its output, or the message it fails
// with, which a test of a mistake cannot tell apart from a wrong result.
std::string run_words(std::vector<std::string> words) {
    words.insert(words.begin(), "pgmembed");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    try {
        return "output: " + run(argv);
    } catch (const error& e) {
        return e.what();
    }
}

struct command_case {
    std::vector<std::string> words;
    std::string message;
};

std::string not_a_name(const std::string& name) {
    return "name \"" + name + "\" is not a C identifier of at most 31 characters";
}

// Every mistake of the command line, with the message it fails with before any file is opened.
// No path here names a file, so that a mistake let through fails on the missing input instead,
// and the case shows the message it got.
TEST(Run, RefusesMistakesOfTheCommandLine) {
    const std::string usage = "usage: pgmembed infile outfile";
    const std::string name_0x = not_a_name("0x");
    const auto needs = [](const std::string& option) {
        return "option \"" + option + "\" needs a value";
    };
    const auto not_an_alignment = [](const std::string& value) {
        return "alignment \"" + value + "\" is not a power of two from 1 to 4096 in decimal";
    };
    std::vector<command_case> cases = {
        {{}, usage},
        {{"in.pgm"}, usage},
        {{"a.pgm", "b.pgm", "out.c"}, usage},
        {{"--const", "in.pgm"}, usage},
        {{"--", "--", "in.pgm", "out.c"}, usage}, // the second "--" is a path
        {{"in.pgm", "--", "out.c", "--"}, usage},
        {{"--bogus", "in.pgm", "out.c"}, "unknown option \"--bogus\""},
        {{"in.pgm", "out.c", "--bogus=1"}, "unknown option \"--bogus\""},
        {{"--nam", "x", "in.pgm", "out.c"}, "unknown option \"--nam\""},
        {{"-in.pgm", "out.c", "--nam", "x"}, "unknown option \"--nam\""}, // one dash: a path
        {{"--Const", "in.pgm", "out.c"}, "unknown option \"--Const\""},
        {{"--bogus", "--name", "in.pgm", "out.c"}, "unknown option \"--bogus\""}, // the first
        {{"--const=yes", "in.pgm", "out.c"}, "option \"--const\" takes no value"},
        {{"--const=", "in.pgm", "out.c"}, "option \"--const\" takes no value"},
        {{"--help=x"}, "option \"--help\" takes no value"},
        {{"in.pgm", "out.c", "--version=1"}, "option \"--version\" takes no value"},
        {{"in.pgm", "out.c", "--name"}, "option \"--name\" needs a value"},
        {{"in.pgm", "out.c", "--header"}, "option \"--header\" needs a value"},
        {{"--name=", "in.pgm", "out.c"}, "option \"--name\" needs a value"},
        {{"--name", "", "in.pgm", "out.c"}, "option \"--name\" needs a value"},
        {{"--header=", "in.pgm", "out.c"}, "option \"--header\" needs a value"},
        {{"in.pgm", "out.c", "--header", ""}, "option \"--header\" needs a value"},
        {{"--name="}, "option \"--name\" needs a value"}, // before the usage
        {{"in.pgm", "out.c", "--name", "0x"}, name_0x},   // a value as the last word
        {{"--name=0x", "in.pgm", "out.c"}, name_0x},
        {{"--name", "logo", "--name", "0x", "in.pgm", "out.c"}, name_0x}, // the last counts
        {{"--name=9lives", "in.pgm", "out.c"}, not_a_name("9lives")},
        {{"--name=-x", "in.pgm", "out.c"}, not_a_name("-x")},
        {{"--name=.x", "in.pgm", "out.c"}, not_a_name(".x")},
        {{"--name=my-img", "in.pgm", "out.c"}, not_a_name("my-img")},
        {{"--name=a b", "in.pgm", "out.c"}, not_a_name("a b")},
        {{"--name=\xc3\xa9t\xc3\xa9", "in.pgm", "out.c"}, not_a_name("\xc3\xa9t\xc3\xa9")},
        {{"--name", std::string(32, 'n'), "in.pgm", "out.c"}, not_a_name(std::string(32, 'n'))},
        {{"in.pgm", "out.c", "--align"}, needs("--align")},
        {{"in.pgm", "out.c", "--section"}, needs("--section")},
        {{"--align", "", "in.pgm", "out.c"}, needs("--align")},
        {{"--section=", "in.pgm", "out.c"}, needs("--section")},
        {{"--align=4", "--align=5", "in.pgm", "out.c"}, not_an_alignment("5")}, // the last counts
        {{"", "out.c"}, "the input path is empty"},
        {{"--", "", "out.c"}, "the input path is empty"},
        {{"", ""}, "the input path is empty"},
        {{"in.pgm", ""}, "the output path is empty"},
    };
    for (const std::string n :
         {"0", "3", "48", "8192", "4294967297", "-4", "+4", " 4", "0x10", "4k"})
        cases.push_back({{"--align", n, "in.pgm", "out.c"}, not_an_alignment(n)});
    for (const std::string name : {".img#x", ".img@progbits", ".img;x", "$img", ".img x", ".img\tx",
                                   ".img\"", "a\\b", "a-b", "a,b,c", ",img", "img,", "\xc3\xa9"})
        cases.push_back(
            {{"--section", name, "in.pgm", "out.c"},
             "section \"" + name + "\" is not ASCII letters, digits, \"_\", \".\" and one \",\""});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(run_words(c.words), c.message);
    }
}

// Of two mistakes, in either order, the first is named.
TEST(Run, TheFirstMistakeIsNamed) {
    const std::pair<std::string, std::string> mistakes[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"--const=x", "option \"--const\" takes no value"},
        {"--name=", "option \"--name\" needs a value"},
        {"--Header", "unknown option \"--Header\""},
    };
    for (const auto& [first, message] : mistakes)
        for (const auto& [second, _] : mistakes) {
            if (first == second)
                continue;
            SCOPED_TRACE(first + " " + second);
            EXPECT_EQ(run_words({first, second, "in.pgm", "out.c"}), message);
            EXPECT_EQ(run_words({first, "in.pgm", "out.c", second}), message);
        }
    EXPECT_EQ(run_words({"--bogus", "in.pgm", "out.c", "--align"}), "unknown option \"--bogus\"");
}

// What the command line accepts goes on to read the input, which is missing here: the failure
// to open it shows that nothing was refused before.
TEST(Run, AcceptedCommandLinesReachTheInput) {
    const std::vector<std::string> accepted[] = {
        {"missing.pgm", "out.c"},
        {"--name", "logo", "missing.pgm", "out.c"},
        {"missing.pgm", "out.c", "--name", "logo"}, // the option's value as the last word
        {"--name", "0x", "--name=logo", "missing.pgm", "out.c"}, // the last counts
        {"--name=_", "missing.pgm", "out.c"},
        {"--name=Z9_z", "missing.pgm", "out.c"},
        {"--name", std::string(31, 'n'), "missing.pgm", "out.c"},
        {"--const", "--header", "out.h", "missing.pgm", "out.c"},
        {"--header", "x.h", "--header=out.h", "missing.pgm", "out.c"},
        {"--", "missing.pgm", "out.c"},
        {"missing.pgm", "--", "--out.c"},
    };
    for (const auto& words : accepted) {
        SCOPED_TRACE(testing::PrintToString(words));
        EXPECT_TRUE(run_words(words).starts_with("missing.pgm: ")) << run_words(words);
    }
}

// Every option of the table is read by its kind alone: one without a value refuses one, one with
// a value needs one, and --help lists each.
TEST(Run, EveryOptionOfTheTable) {
    const std::string help = run_words({"--help"});
    for (const option& o : options()) {
        const std::string name(o.name);
        SCOPED_TRACE(name);
        if (o.value.empty())
            EXPECT_EQ(run_words({"in.pgm", "out.c", name + "="}),
                      "option \"" + name + "\" takes no value");
        else
            EXPECT_EQ(run_words({"in.pgm", "out.c", name}),
                      "option \"" + name + "\" needs a value");
        std::string listed = "\n  ";
        listed.append(name).append(" ");
        if (!o.value.empty())
            listed.append(o.value).append(" ");
        EXPECT_NE(help.find(listed), std::string::npos) << listed;
    }
}

// Each option of a form chooses it, alone or with the same one again; two forms together are
// refused in either order, by the message that names them in the order of the table, before the
// input is read.
TEST(Run, OneFormAtMost) {
    std::vector<const option*> forms;
    for (const option& o : options())
        if (o.form)
            forms.push_back(&o);
    ASSERT_GE(forms.size(), 2u);
    const auto request_of = [](std::vector<std::string> words) {
        words.insert(words.begin(), "pgmembed");
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        return checked_request(parse_command_line(argv));
    };
    for (const option* o : forms) {
        const std::string name(o->name);
        SCOPED_TRACE(name);
        EXPECT_EQ(request_of({name, "in.pgm", "out.c"}).options.form, *o->form);
        EXPECT_EQ(request_of({name, "in.pgm", "out.c", name}).options.form, *o->form);
        EXPECT_TRUE(run_words({name, "missing.pgm", "out.c", name}).starts_with("missing.pgm: "));
    }
    EXPECT_EQ(request_of({"in.pgm", "out.c"}).options.form, output_form::numbers);
    for (std::size_t i = 0; i < forms.size(); ++i)
        for (std::size_t j = i + 1; j < forms.size(); ++j) {
            const std::string first(forms[i]->name), second(forms[j]->name);
            const std::string message =
                "options \"" + first + "\" and \"" + second + "\" cannot be given together";
            EXPECT_EQ(run_words({first, "missing.pgm", second, "out.c"}), message);
            EXPECT_EQ(run_words({second, "missing.pgm", "out.c", first}), message);
        }
}

// --help and --version win over any mistake, and the first of the two given wins.
TEST(Run, HelpAndVersionWin) {
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"--bogus", "--help"}, {"--help", "--version"}, {"a", "b", "c", "--help"}})
        EXPECT_TRUE(run_words(words).starts_with("output: usage: pgmembed [options] infile "
                                                 "outfile\n"));
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--version"}, {"--help=x", "--version"}, {"--version", "--help"}})
        EXPECT_TRUE(run_words(words).starts_with("output: pgmembed ")) << run_words(words);
}

} // namespace
} // namespace pgmembed
