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

// Collects the text in a block and hands it to the sink in whole blocks: a row that crosses
// the block's end is written whole past it, into the room behind the block, and what lies past
// the end moves to the front once the block is handed on. A block of any size from one byte on
// holds the text so: every write but the last is a whole number of blocks, one block where the
// block is at least the longest row. Nothing is written on destruction: after a failure, no more
// output must appear.
class text_block {
  public:
    // data holds size bytes (1 or more) and room more, at least the longest row that rows is
    // given and the bytes that its writer stores past a row (form::row_room).
    text_block(output_sink& sink, char* data, std::size_t size)
        : sink_(sink), data_(data), size_(size) {}

    void append(std::string_view text) {
        while (!text.empty()) {
            const std::size_t n = std::min(text.size(), size_ - used_);
            std::memcpy(data_ + used_, text.data(), n);
            text.remove_prefix(n);
            used_ += n;
            settle();
        }
    }
    void append(std::int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    // Writes whole rows of row_samples samples and row_length bytes each from samples, as
    // rows(out, samples, count) writes count of them, but for the last keep samples at least, and
    // returns the samples not written. The rows begin inside the block and are as many as reach
    // its end, so that the last one ends less than row_length bytes past it.
    template <class Rows>
    std::span<const unsigned char> rows(std::span<const unsigned char> samples,
                                        std::size_t row_samples, std::size_t row_length,
                                        std::size_t keep, Rows rows) {
        while (samples.size() >= keep + row_samples) {
            const std::size_t to_end = (size_ - used_ + row_length - 1) / row_length;
            const std::size_t count = std::min((samples.size() - keep) / row_samples, to_end);
            used_ = static_cast<std::size_t>(rows(data_ + used_, samples.data(), count) - data_);
            settle();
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
    // Hands on the whole blocks, and keeps the rest, less than a block, at the front.
    void settle() {
        if (used_ < size_)
            return;
        const std::size_t whole = used_ - used_ % size_;
        sink_.write(std::string_view(data_, whole));
        std::memmove(data_, data_ + whole, used_ - whole);
        used_ -= whole;
    }

    output_sink& sink_;
    char* data_;
    std::size_t size_;
    std::size_t used_ = 0; // less than size_ between calls
};

} // namespace pgmembed
