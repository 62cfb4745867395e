#pragma once

// Everything pgmembed asks of the operating system: reading the input, and creating, writing and
// closing the output. The rest of the program includes no system header. What differs between
// systems is in src/system_posix.cpp and src/system_windows.cpp, behind src/system_os.hpp; the
// read and write loops that both share are in src/system.cpp.

#include "buffer.hpp"
#include "output_sink.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

namespace pgmembed {

// Reads the file at path whole. A regular file is read into one block of the size the system
// reports for it, and must deliver exactly that many bytes; anything else (a pipe, a FIFO, a
// device) is read until its end into a block that grows as needed. Throws pgmembed::error with
// the finished message on any failure.
file_contents read_file(const char* path);

// A file's device and inode, or on Windows its volume and file index: they name it whatever the
// path.
using file_identity = std::pair<std::uint64_t, std::uint64_t>;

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

} // namespace pgmembed
