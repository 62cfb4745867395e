#pragma once

// Everything pgmembed asks of the operating system: reading the input, and creating, writing and
// closing the output. The rest of the program includes no system header and never learns which
// system it runs on.

#include "buffer.hpp"
#include "output_sink.hpp"

#include <string_view>
#ifdef _WIN32
#include <string>
#include <vector>
#endif

namespace pgmembed {

// Reads the file at path whole. A regular file is read into one block of the size the system
// reports for it, and must deliver exactly that many bytes; anything else (a pipe, a FIFO, a
// device) is read until its end into a block that grows as needed. Throws pgmembed::error with
// the finished message on any failure.
file_contents read_file(const char* path);

// Whether the two paths name one file: the same file where both exist, or, where one does not
// exist yet, the same name in the same folder, as creating it would make it. Spelling does not
// count ("a.c", "./a.c" and a link to it are one file).
bool same_file(const char* a, const char* b);

// The output file, created or truncated when it is made. Every write is written whole, a short
// one continued; close reports an error that the system reports only then. A file that is not
// closed explicitly is closed without a check, after a failure.
class output_file : public output_sink {
  public:
    explicit output_file(const char* path);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() override;

    void write(std::string_view chunk) override;
    void close();

  private:
    int fd_;
};

#ifdef _WIN32
// The command line, which Windows hands over in UTF-16, as UTF-8 words: the names, the comment
// and the messages then hold the bytes that they hold on other systems for the same names. A word
// that is not valid UTF-16 (an unpaired surrogate) names no file that UTF-8 can name: it stops
// the run with "<the word, U+FFFD in place of the surrogate>: Illegal byte sequence".
std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* argv);
#endif

} // namespace pgmembed
