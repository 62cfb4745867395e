#pragma once

// Everything pgmembed asks of the operating system: reading the input, and creating, writing and
// closing the output. What differs between systems is in src/system_posix.cpp and
// src/system_windows.cpp, behind src/system_os.hpp; the read and write loops that both share are
// in src/system.cpp. Only src/system_posix.cpp, src/system_windows.cpp and src/windows_text.cpp
// (the conversions between UTF-16 and UTF-8 on Windows) include a system header.

#include "file_contents.hpp"
#include "output_sink.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pgmembed {

// A file's device and inode, or on Windows its volume serial and file index: they name it
// whatever the path. A Windows device or pipe may have none; a file whose identity is not known is
// one with no other.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool known = false;

    bool same_as(const file_identity& other) const {
        return known && other.known && device == other.device && index == other.index;
    }
};

// Reads the file at path whole. A regular file is read into one block of the size the system
// reports for it, and must deliver exactly that many bytes; anything else (a pipe, a FIFO, a
// device) is read until its end into a block that grows as needed. Throws pgmembed::error with
// the finished message on any failure. Where identity is given, it receives the identity of the
// file read.
file_contents read_file(const char* path, file_identity* identity = nullptr);

// An output file, open for writing and not truncated, so that what it is can be checked before
// anything in it is lost: a file that does not exist is created (and this run knows that it made
// it, also through a link that led to no file), one that exists is opened as it is. reserve takes
// the room for the new text, so that a full disk fails the run before a byte of the file changes;
// start then marks the point past which the file is this run's, and the writes go from its first
// byte on; close cuts a regular file to what was written. Until start, the destructor gives back
// what was reserved and removes a file that this run created, but never through a link; after it,
// a failed run leaves a partly written file, cut to the bytes written. Every write is written
// whole, a short one continued; close reports an error that the system reports only then. A failed
// write's message begins with label ("write", or the file's path).
class output_file : public output_sink {
  public:
    output_file(const char* path, std::string label);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() override;

    const file_identity& identity() const { return identity_; }
    // Up to count of the first bytes of an existing, regular, non-empty file, read through a
    // read-only open of its own, which a FIFO put in its place cannot hold up; nothing where the
    // file is new or empty, not a regular one, or one that may be written but not read (that
    // open fails with EACCES). Throws where the path now leads to another file than the one
    // open for writing, or the bytes cannot be read: what a truncation would lose is not known.
    std::string first_bytes(std::size_t count) const;
    // The room for length bytes in a regular file, with nothing changed in it: fails with the
    // path and the system's text where the file system has no room (or the file may not grow to
    // length: "File too large"), and does nothing where it cannot reserve (the writes then find
    // out, as on a pipe or a device).
    void reserve(std::uint64_t length);
    void start();
    void write(std::string_view chunk) override;
    void close();

  private:
    void discard() noexcept; // closes; gives back, removes or cuts as the class comment says

    std::string path_;
    std::string label_;
    file_identity identity_;
    bool regular_ = false;
    std::int64_t size_ = 0; // as it was opened, and its times (see os::file_status)
    std::int64_t accessed_ = 0;
    std::int64_t modified_ = 0;
    bool reserved_past_end_ = false;
    bool started_ = false;
    std::uint64_t written_ = 0;
    std::string created_; // the file this run made and has not started since, if any
    int fd_;              // opened last: it sets created_
};

} // namespace pgmembed
