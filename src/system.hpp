#pragma once

// Everything pgmembed asks of the operating system: reading the input, and creating, writing and
// closing the output. The rest of the program includes no system header and never learns which
// system it runs on.

#include "output_sink.hpp"
#include "pgm_image.hpp"

#include <cstddef>
#include <string_view>

namespace pgmembed {

// The largest input: its size must fit in a signed 32-bit count.
inline constexpr std::size_t max_input_size = 0x7fffffff;

// Reads the file at path whole. A regular file is read into one block of the size the system
// reports for it, and must deliver exactly that many bytes; anything else (a pipe, a FIFO, a
// device) is read until its end into a block that grows as needed. Throws pgmembed::error with
// the finished message on any failure.
file_contents read_file(const char* path);

// A block for the length bytes of a regular input, or null if it cannot be had. A large one is
// made of whole huge pages where the system has them: reading 16 MiB into it then takes 8 page
// faults rather than 4096. Its bytes are left as they are; the read fills them.
byte_buffer allocate_input(std::size_t length);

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
