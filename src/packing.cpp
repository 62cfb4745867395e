#include "packing.hpp"

#include "error.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pgmembed {
namespace {

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// The value each sample becomes, for every sample the width of a sample can hold: a table
// rather than a division a pixel, and no index out of it whatever the bytes.
std::vector<unsigned char> value_table(std::uint32_t maxval, bool two_bytes,
                                       const array_layout& layout, bool mapped) {
    const std::uint32_t target = layout.maxval;
    std::vector<unsigned char> table(two_bytes ? 65536 : 256);
    for (std::uint32_t s = 0; s < table.size(); ++s) {
        const std::uint32_t sample = std::min(s, maxval);
        std::uint32_t v = mapped ? (sample * target + maxval / 2) / maxval : sample;
        v = std::min(v, target);
        table[s] = static_cast<unsigned char>(layout.inverted ? target - v : v);
    }
    return table;
}

} // namespace

std::string array_layout::description() const {
    std::string text = bits == 8 ? "a byte a pixel" : count(bits, "bit", "bits") + " a pixel";
    if (pages)
        text += ", pages of 8 rows, the top row in the least significant bit, " +
                count(stride, "byte", "bytes") + " a page";
    else if (bits < 8)
        text += std::string(", rows ") + (lsb_first ? "least" : "most") +
                " significant bit first, " + count(stride, "byte", "bytes") + " a row";
    if (inverted)
        text += ", inverted (" + std::to_string(maxval) + " - value)";
    return text;
}

array_layout unpacked_layout(std::int32_t width, std::int32_t height, std::uint32_t maxval) {
    array_layout layout;
    layout.stride = static_cast<std::size_t>(width);
    layout.rows = static_cast<std::size_t>(height);
    layout.maxval = maxval;
    return layout;
}

array_layout packed_layout(std::int32_t width, std::int32_t height, std::uint32_t maxval,
                           const packing_options& options) {
    array_layout layout = unpacked_layout(width, height, maxval);
    if (options.bits != 0) {
        layout.bits = options.bits;
        layout.maxval = (1u << options.bits) - 1;
    }
    layout.lsb_first = options.lsb_first;
    layout.pages = options.pages;
    layout.inverted = options.invert;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (layout.pages)
        layout.rows = (h + 7) / 8;
    else
        layout.stride = (w * layout.bits + 7) / 8;
    return layout;
}

packed_array pack(const sample_view& samples, const packing_options& options) {
    packed_array out;
    out.layout = packed_layout(samples.width, samples.height, samples.maxval, options);
    const array_layout& layout = out.layout;
    const std::size_t size = layout.size();
    // calloc: the padding bits are 0, and the pixels are or-ed in.
    out.bytes.reset(static_cast<unsigned char*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
    if (!out.bytes)
        throw out_of_memory(size);

    const bool two_bytes = samples.maxval > 255;
    const std::vector<unsigned char> table =
        value_table(samples.maxval, two_bytes, layout, options.bits != 0);
    const auto width = static_cast<std::size_t>(samples.width);
    const auto height = static_cast<std::size_t>(samples.height);
    const unsigned char* in = samples.bytes.data();
    const auto sample = [&](std::size_t i) {
        return table[two_bytes ? std::size_t{in[2 * i]} << 8 | in[2 * i + 1] : in[i]];
    };
    unsigned char* bytes = out.bytes.get();
    const unsigned bits = layout.bits;

    if (layout.pages) {
        for (std::size_t y = 0; y < height; ++y) {
            unsigned char* page = bytes + (y / 8) * width;
            const unsigned shift = y % 8;
            for (std::size_t x = 0; x < width; ++x)
                page[x] |= static_cast<unsigned char>(sample(y * width + x) << shift);
        }
        return out;
    }
    if (bits == 8) {
        for (std::size_t i = 0; i < width * height; ++i)
            bytes[i] = sample(i);
        return out;
    }
    const unsigned per_byte = 8 / bits;
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = bytes + y * layout.stride;
        const std::size_t first = y * width;
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned slot = static_cast<unsigned>(x % per_byte);
            const unsigned shift = layout.lsb_first ? slot * bits : 8 - bits - slot * bits;
            row[x / per_byte] |= static_cast<unsigned char>(sample(first + x) << shift);
        }
    }
    return out;
}

} // namespace pgmembed
