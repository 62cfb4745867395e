// What reading the input and writing the output do on every system: the read and write loops,
// and the sizes of the blocks. The calls they make are in src/system_os.hpp.
#include "system.hpp"

#include "error.hpp"
#include "system_os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#ifndef EOVERFLOW
#define EOVERFLOW 132 // the value of the Windows C runtime
#endif
#ifndef ELOOP
#define ELOOP 114
#endif
#ifndef EFBIG
#define EFBIG 27
#endif

namespace pgmembed {
namespace {

// Throws the failure that the last system call reported. errno is read in a statement of its
// own: a throw expression may allocate its exception, which can change errno, before it
// evaluates its operand.
[[noreturn]] void throw_last_error(std::string_view text) {
    const int errnum = errno;
    throw errno_error(text, errnum);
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
        throw errno_error(path, EOVERFLOW);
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
// fills, or grows by what the heap still has. One byte past the largest input is room enough to see
// that a stream is too long.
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
            // Where the doubled block cannot be had (a 32-bit process, past 1 GiB), a smaller one
            // will do, halfway each time, down to room for one more first block.
            const std::size_t least = std::min(capacity + first_capacity, last_capacity);
            std::size_t grown = std::min(capacity * 2, last_capacity);
            void* block = nullptr;
            while ((block = std::realloc(bytes.get(), grown)) == nullptr) {
                if (grown == least)
                    throw out_of_memory(grown);
                grown = std::max(least, capacity + (grown - capacity) / 2);
            }
            static_cast<void>(bytes.release());
            bytes.reset(static_cast<unsigned char*>(block));
            capacity = grown;
        }
        const std::size_t n = in.read(bytes.get() + length, capacity - length, path);
        if (n == 0)
            break;
        length += n;
        if (length > max_input_size)
            throw errno_error(path, EOVERFLOW);
    }
    return {std::move(bytes), static_cast<std::int32_t>(length)};
}

} // namespace

file_contents read_file(const char* path, file_identity* identity) {
    const input_descriptor in(path);
    os::file_status status;
    if (os::stat_descriptor(in.get(), status) < 0)
        throw_last_error(path);
    if (identity != nullptr)
        *identity = status.identity;
    return status.regular ? read_regular(in, status.size, path) : read_stream(in, path);
}

namespace {

// A new file is made with O_EXCL, so that the run knows that it made it, and made is then its
// path. Where the path exists, as a file or a link, the existing file is opened. A link that
// leads to no file yet is followed to the path it names, and that file made there as open(2)
// with O_CREAT would make it through the link, but with O_EXCL. A chain of more than max_links
// such links is refused (ELOOP) before anything is made: open would make the file at its end
// without this run knowing that it made it.
constexpr int max_links = 8;

int open_output(std::string path, std::string& made) {
    for (int links = 0;; ++links) {
        int fd = os::open_output(path.c_str(), os::creation::new_file);
        if (fd >= 0) {
            made = std::move(path);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = os::open_output(path.c_str(), os::creation::existing_file);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        if (links == max_links) {
            errno = ELOOP;
            return -1;
        }
        std::optional<std::string> target = os::link_target(path.c_str());
        if (!target) // not a link after all (removed in between)
            return os::open_output(path.c_str(), os::creation::either);
        path = std::move(*target);
    }
}

} // namespace

output_file::output_file(const char* path, std::string label)
    : path_(path), label_(std::move(label)), fd_(open_output(path, created_)) {
    if (fd_ < 0)
        throw_last_error(path);
    os::file_status status;
    if (os::stat_descriptor(fd_, status) < 0) {
        const int errnum = errno;
        discard();
        throw errno_error(path, errnum);
    }
    regular_ = status.regular;
    size_ = status.size;
    accessed_ = status.accessed;
    modified_ = status.modified;
    identity_ = status.identity;
}

output_file::~output_file() {
    discard();
}

void output_file::discard() noexcept {
    if (fd_ >= 0 && !started_ && reserved_past_end_)
        os::give_back_room(fd_, {regular_, size_, identity_, accessed_, modified_});
    // What is left of a failed write is never the new text's head on the old file's tail.
    if (fd_ >= 0 && started_ && regular_ && written_ < static_cast<std::uint64_t>(size_))
        os::truncate_file(fd_, static_cast<std::int64_t>(written_));
    if (fd_ >= 0)
        os::close_descriptor(fd_);
    fd_ = -1;
    if (!created_.empty())
        os::remove_file(created_.c_str(), identity_);
    created_.clear();
}

std::string output_file::first_bytes(std::size_t count) const {
    std::string head;
    if (!regular_ || size_ == 0 || !created_.empty())
        return head;
    const int fd = os::open_probe(path_.c_str());
    if (fd < 0) {
        if (errno == EACCES) // a file that may be written but not read
            return head;
        throw_last_error(path_);
    }
    const struct closer {
        int fd;
        ~closer() { os::close_descriptor(fd); }
    } probe{fd};
    // What the path leads to now must be the file that is to be truncated: another file put in
    // its place since it was opened would otherwise answer for it.
    os::file_status status;
    if (os::stat_descriptor(fd, status) < 0)
        throw_last_error(path_);
    if (!status.regular || !status.identity.same_as(identity_))
        throw error(path_ + ": replaced by another file as it was opened");
    head.resize(count);
    std::size_t length = 0;
    while (length < count) {
        const long long n = os::read_some(
            fd, reinterpret_cast<unsigned char*>(head.data()) + length, count - length);
        if (n > 0)
            length += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (!os::interrupted(errno))
            throw_last_error(path_);
    }
    head.resize(length);
    return head;
}

namespace {

// The failures that say that the file system cannot reserve, not that it has no room: the file
// is then written as it would be without a reservation.
bool cannot_reserve(int errnum) {
    return errnum == EOPNOTSUPP || errnum == ENOSYS || errnum == EINVAL || errnum == ENODEV ||
           errnum == ESPIPE;
}

} // namespace

// fallocate does not check RLIMIT_FSIZE: a reservation past it would succeed and the write then
// stop at the limit, the file overwritten.
void output_file::reserve(std::uint64_t length) {
    if (!regular_)
        return;
    if (const auto limit = os::file_size_limit(); limit && length > *limit)
        throw errno_error(path_, EFBIG);
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw errno_error(path_, EFBIG);
    const auto wanted = static_cast<std::int64_t>(length);
    reserved_past_end_ = wanted > size_;
    int result;
    while ((result = os::reserve_room(fd_, size_, wanted)) < 0 && os::interrupted(errno)) {
    }
    if (result < 0 && !cannot_reserve(errno))
        throw_last_error(path_); // the destructor gives back what a failed call took
}

// Nothing truncates between the reservation and the writes: on tmpfs a truncation to the same
// size gives the reservation back.
void output_file::start() {
    created_.clear();
    started_ = true;
}

void output_file::write(std::string_view chunk) {
    while (!chunk.empty()) {
        const long long n = os::write_some(fd_, chunk.data(), chunk.size());
        if (n < 0) {
            if (os::interrupted(errno))
                continue;
            throw_last_error(label_);
        }
        if (n == 0)
            throw error(label_ + ": no bytes written");
        written_ += static_cast<std::uint64_t>(n);
        chunk.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A file system may report a failed write only when the file is closed. An existing file longer
// than the text loses its tail here, once the text is whole.
void output_file::close() {
    if (regular_ && written_ < static_cast<std::uint64_t>(size_) &&
        os::truncate_file(fd_, static_cast<std::int64_t>(written_)) < 0)
        throw_last_error(label_);
    const int fd = fd_;
    fd_ = -1;
    if (os::close_descriptor(fd) < 0)
        throw_last_error(label_);
}

} // namespace pgmembed
