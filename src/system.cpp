// What reading the input and writing the output do on every system: the read and write loops,
// and the sizes of the blocks. The calls they make are in src/system_os.hpp.
#include "system.hpp"

#include "error.hpp"
#include "system_os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef EOVERFLOW
#define EOVERFLOW 132 // the value of the Windows C runtime
#endif

namespace pgmembed {
namespace {

// Throws the failure that the last system call reported. errno is read in a statement of its
// own: a throw expression may allocate its exception, which can change errno, before it
// evaluates its operand.
[[noreturn]] void throw_last_error(std::string_view text) {
    const int errnum = errno;
    throw system_error(text, errnum);
}

// The largest input: its size must fit in a signed 32-bit count.
constexpr std::size_t max_input_size = 0x7fffffff;

class input_descriptor {
  public:
    explicit input_descriptor(const char* path) : fd_(os::open_input(path)) {
        if (fd_ < 0)
            throw_last_error(path);
    }
    input_descriptor(const input_descriptor&) = delete;
    input_descriptor& operator=(const input_descriptor&) = delete;
    ~input_descriptor() { os::close_descriptor(fd_); }

    // Up to count bytes into buffer; 0 at the end of the file.
    std::size_t read(unsigned char* buffer, std::size_t count, std::string_view path) const {
        for (;;) {
            const long long n = os::read_some(fd_, buffer, count);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (!os::interrupted(errno))
                throw_last_error(path);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// A regular file: one block of its reported size, filled read after read.
file_contents read_regular(const input_descriptor& in, std::int64_t size, const char* path) {
    if (size > static_cast<std::int64_t>(max_input_size))
        throw system_error(path, EOVERFLOW);
    const auto length = static_cast<std::size_t>(size);
    byte_buffer bytes = os::allocate_input(length);
    if (!bytes)
        throw out_of_memory(length);
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = in.read(bytes.get() + done, length - done, path);
        if (n == 0)
            throw error(std::string(path) + ": unexpected end of file");
        done += n;
    }
    return {std::move(bytes), static_cast<std::int32_t>(length)};
}

// Anything else has no size to go by: it is read to its end, in a block that doubles as it
// fills. One byte past the largest input is room enough to see that a stream is too long.
file_contents read_stream(const input_descriptor& in, const char* path) {
    constexpr std::size_t first_capacity = std::size_t{64} << 10;
    constexpr std::size_t last_capacity = max_input_size + 1;
    std::size_t capacity = first_capacity;
    byte_buffer bytes(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!bytes)
        throw out_of_memory(capacity);
    std::size_t length = 0;
    for (;;) {
        if (length == capacity) {
            const std::size_t grown = std::min(capacity * 2, last_capacity);
            void* block = std::realloc(bytes.get(), grown);
            if (!block)
                throw out_of_memory(grown);
            static_cast<void>(bytes.release());
            bytes.reset(static_cast<unsigned char*>(block));
            capacity = grown;
        }
        const std::size_t n = in.read(bytes.get() + length, capacity - length, path);
        if (n == 0)
            break;
        length += n;
        if (length > max_input_size)
            throw system_error(path, EOVERFLOW);
    }
    return {std::move(bytes), static_cast<std::int32_t>(length)};
}

} // namespace

file_contents read_file(const char* path) {
    const input_descriptor in(path);
    bool regular = false;
    std::int64_t size = 0;
    if (os::query_size(in.get(), regular, size) < 0)
        throw_last_error(path);
    return regular ? read_regular(in, size, path) : read_stream(in, path);
}

namespace {

// A file that exists is known by its identity; one that does not, by its folder's and its name.
struct file_key {
    std::optional<file_identity> file;
    std::optional<file_identity> folder;
    std::string name;
    bool operator==(const file_key&) const = default;
};

std::optional<file_key> key_of(const char* path) {
    if (auto file = os::existing_file(path))
        return file_key{file, std::nullopt, {}};
    const std::string_view whole(path);
    const std::size_t slash = whole.find_last_of(os::separators);
    const std::string folder =
        slash == std::string_view::npos ? "." : std::string(whole.substr(0, slash + 1));
    std::string name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    auto identity = os::existing_file(folder.c_str());
    if (name.empty() || !identity)
        return std::nullopt;
    return file_key{std::nullopt, identity, os::comparable_name(std::move(name))};
}

} // namespace

bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0)
        return true;
    const auto key_a = key_of(a);
    const auto key_b = key_of(b);
    return key_a && key_b && *key_a == *key_b;
}

output_file::output_file(const char* path) : fd_(os::create_output(path)) {
    if (fd_ < 0)
        throw_last_error(path);
}

output_file::~output_file() {
    if (fd_ >= 0)
        os::close_descriptor(fd_);
}

void output_file::write(std::string_view chunk) {
    while (!chunk.empty()) {
        const long long n = os::write_some(fd_, chunk.data(), chunk.size());
        if (n < 0) {
            if (os::interrupted(errno))
                continue;
            throw_last_error("write");
        }
        if (n == 0)
            throw error("write: no bytes written");
        chunk.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A file system may report a failed write only when the file is closed.
void output_file::close() {
    const int fd = fd_;
    fd_ = -1;
    if (os::close_descriptor(fd) < 0)
        throw_last_error("write");
}

} // namespace pgmembed
