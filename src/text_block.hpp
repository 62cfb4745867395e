#pragma once

#include "output_sink.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace pgmembed {

// Collects the text in a block and hands it to the sink whenever the block is full or the next
// row would not fit, and at the end. Nothing is written on destruction: after a failure, no more
// output must appear.
class text_block {
  public:
    // data holds size bytes and the room that the form's rows store past them (form::row_room).
    text_block(output_sink& sink, char* data, std::size_t size)
        : sink_(sink), data_(data), size_(size) {}

    void append(std::string_view text) {
        while (!text.empty()) {
            const std::size_t n = std::min(text.size(), size_ - used_);
            std::memcpy(data_ + used_, text.data(), n);
            text.remove_prefix(n);
            commit(used_ + n);
        }
    }
    void append(std::int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    // Writes whole rows of row_samples samples and row_length bytes each from samples, as
    // rows(out, samples, count) writes count of them, but for the last keep samples at least, and
    // returns the samples not written.
    template <class Rows>
    std::span<const unsigned char> rows(std::span<const unsigned char> samples,
                                        std::size_t row_samples, std::size_t row_length,
                                        std::size_t keep, Rows rows) {
        while (samples.size() >= keep + row_samples) {
            if (size_ - used_ < row_length)
                flush();
            const std::size_t count =
                std::min((samples.size() - keep) / row_samples, (size_ - used_) / row_length);
            commit(static_cast<std::size_t>(rows(data_ + used_, samples.data(), count) - data_));
            samples = samples.subspan(count * row_samples);
        }
        return samples;
    }

    void flush() {
        if (used_ > 0)
            sink_.write(std::string_view(data_, used_));
        used_ = 0;
    }

  private:
    void commit(std::size_t used) {
        used_ = used;
        if (used_ == size_)
            flush();
    }

    output_sink& sink_;
    char* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

} // namespace pgmembed
