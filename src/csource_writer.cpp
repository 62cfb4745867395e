#include "csource_writer.hpp"

#include "error.hpp"
#include "hex_rows.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace pgmembed {
namespace {

bool is_identifier_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

class fd_sink : public output_sink {
  public:
    explicit fd_sink(int fd) : fd_(fd) {}

    // A short write is continued; a write that fails, or makes no progress, ends the run.
    void write(std::string_view chunk) override {
        while (!chunk.empty()) {
            const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw system_error("write", errno);
            }
            if (n == 0)
                throw error("write: no bytes written");
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
};

// Collects the text and hands it to the sink in blocks of exactly block_size bytes (less, for an
// output known to be smaller), and the rest at the end, so that every write but the last starts
// and ends on a page boundary of the file and no page is written in two pieces. Nothing is
// written on destruction: after a failure, no more output must appear.
class text_buffer {
  public:
    static constexpr std::size_t max_block_size = std::size_t{1} << 20;
    static constexpr std::size_t spill = 64; // a row may run this far past the block

    // expected_size only sets the size of the buffer; any amount of text may be appended.
    text_buffer(output_sink& sink, std::size_t expected_size)
        : sink_(sink), block_size_(std::min(max_block_size, (expected_size + 4095) / 4096 * 4096)),
          data_(std::make_unique_for_overwrite<char[]>(block_size_ + spill)) {}

    // Where the next bytes go, and how many fit before the block is full. Up to spill bytes more
    // may be put there before commit.
    char* cursor() const { return data_.get() + used_; }
    std::size_t room() const { return block_size_ - used_; }
    void commit(char* end) {
        used_ = static_cast<std::size_t>(end - data_.get());
        if (used_ >= block_size_)
            write_block();
    }

    void append(std::string_view text) {
        while (!text.empty()) {
            const std::size_t n = std::min(text.size(), room());
            std::memcpy(cursor(), text.data(), n);
            text.remove_prefix(n);
            commit(cursor() + n);
        }
    }
    void append(std::int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    void flush() {
        if (used_ > 0)
            sink_.write(std::string_view(data_.get(), used_));
        used_ = 0;
    }

  private:
    void write_block() {
        sink_.write(std::string_view(data_.get(), block_size_));
        used_ -= block_size_;
        std::memmove(data_.get(), data_.get() + block_size_, used_);
    }

    output_sink& sink_;
    std::size_t block_size_;
    std::unique_ptr<char[]> data_;
    std::size_t used_ = 0;
};

// Writes rows of eight values from raster into out, until the block is full or the raster has
// no whole row left, and returns how many bytes of raster they took.
std::size_t format_rows(text_buffer& out, std::span<const unsigned char> raster) {
    static_assert(hex_row_length + hex_row_slack <= text_buffer::spill);
    const std::size_t rows =
        std::min(raster.size() / 8, (out.room() + hex_row_length - 1) / hex_row_length);
    out.commit(hex_rows(out.cursor(), raster.data(), rows));
    return rows * 8;
}

} // namespace

std::string identifier_prefix(std::string_view input_path) {
    std::string_view cut = input_path.substr(0, 31);
    cut = cut.substr(0, cut.find('.'));
    std::string prefix;
    if (!cut.empty() && cut[0] >= '0' && cut[0] <= '9')
        prefix += '_';
    for (const char c : cut)
        prefix += is_identifier_byte(static_cast<unsigned char>(c)) ? c : '_';
    return prefix;
}

std::string comment_escape(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    char previous = 0;
    for (const char c : path) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '/':
            out += previous == '*' ? "\\/" : "/";
            break;
        case '*':
            out += previous == '/' ? "\\*" : "*";
            break;
        case '?':
            out += previous == '?' ? "\\?" : "?";
            break;
        default:
            out += c;
        }
        previous = c;
    }
    return out;
}

void format_csource(output_sink& sink, std::string_view output_path, std::string_view input_path,
                    const pgm_image& image) {
    const std::string prefix = identifier_prefix(input_path);
    const auto declared = static_cast<std::int32_t>(static_cast<std::uint32_t>(image.width) *
                                                    static_cast<std::uint32_t>(image.height));
    auto raster = image.raster();
    // Escaping at most doubles a path; the fixed text and the names take under 512 bytes.
    text_buffer out(sink, 512 + 2 * (output_path.size() + input_path.size()) +
                              (raster.size() / 8 + 1) * hex_row_length);

    out.append("/* ");
    out.append(comment_escape(output_path));
    out.append("\n *\n * Converted from pgm file \"");
    out.append(comment_escape(input_path));
    out.append("\"\n */\n\n\n"
               "#ifndef __STRUCT_PGMDATA__\n#define __STRUCT_PGMDATA__\n\n"
               "struct pgmdata\n{\n\tint width, height;\n\tunsigned char *data;\n};\n\n"
               "#endif\n\nunsigned char ");
    out.append(prefix);
    out.append("data[");
    out.append(declared);
    out.append("] = {\n");

    // Every row but the last ends in ",\n"; the last holds one to eight values and no comma.
    while (raster.size() > 8)
        raster = raster.subspan(format_rows(out, raster.first(raster.size() - 1)));
    for (std::size_t k = 0; k < raster.size(); ++k) {
        out.append(k == 0 ? "\t" : ", ");
        out.append(std::string_view(hex_value(raster[k]), 4));
    }

    out.append("\n};\n\nstruct pgmdata ");
    out.append(prefix);
    out.append("pgm = {\n\t");
    out.append(image.width);
    out.append(", /* width */\n\t");
    out.append(image.height);
    out.append(", /* height */\n\t");
    out.append(prefix);
    out.append("data\n};");
    out.flush();
}

void write_csource(const char* output_path, const char* input_path, const pgm_image& image) {
    const int fd = ::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw system_error(output_path, errno);
    fd_sink sink(fd);
    try {
        format_csource(sink, output_path, input_path, image);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A file system may report a failed write only when the file is closed.
    if (::close(fd) < 0)
        throw system_error("write", errno);
}

} // namespace pgmembed
