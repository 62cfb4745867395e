/*
 * Turns the samples of an image into the bytes of the generated array. The layout comes first,
 * since it gives the size of the buffer and the largest value a pixel may take. A table then maps
 * every possible sample to its final value, so the loops over the pixels only look up, shift and
 * combine. The loops rely on two things set up before them: a buffer filled with zeros, and table
 * values that fit the bits of a pixel.
 */
#include "packing.hpp"

#include "error.hpp"
#include "pgm_image.hpp"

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
        // A sample above maxval counts as maxval, which keeps the result within the target.
        const std::uint32_t sample = std::min(s, maxval);
        // Adding half of maxval rounds to the nearest value: with maxval 100 and target 15, sample
        // 50 gives (750 + 50) / 100 = 8. When mapped, maxval must not be 0, as it is the divisor.
        std::uint32_t v = mapped ? (sample * target + maxval / 2) / maxval : sample;
        v = std::min(v, target);
        table[s] = static_cast<unsigned char>(layout.inverted ? target - v : v);
    }
    return table;
}

} // namespace

// Ten pixels a row at 4 bits give "4 bits a pixel, rows most significant bit first, 5 bytes a
// row". The order of the bits is left out at a byte a pixel, where there is none.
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
    // Bits of 0 mean that no depth was asked for: the image's own maxval stays. With 2 bits it
    // becomes 3.
    if (options.bits != 0) {
        layout.bits = options.bits;
        layout.maxval = (1u << options.bits) - 1;
    }
    layout.lsb_first = options.lsb_first;
    layout.pages = options.pages;
    layout.inverted = options.invert;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Both divisions round up. 20 rows make 3 pages, while the stride stays the width, a byte for
    // each column; without pages, 10 pixels at 1 bit make a stride of 2.
    if (layout.pages)
        layout.rows = (h + 7) / 8;
    else
        layout.stride = (w * layout.bits + 7) / 8;
    return layout;
}

namespace {

// The values of a table for the samples of a row: one byte each, or two, most significant first.
template <bool TwoBytes> struct sample_values {
    const unsigned char* in;
    const unsigned char* table;
    unsigned char operator()(std::size_t i) const {
        // The high byte is widened before the shift, and the index is at most 65535, the last
        // entry of the larger table. TwoBytes must therefore match the table's size.
        return table[TwoBytes ? std::size_t{in[2 * i]} << 8 | in[2 * i + 1] : in[i]];
    }
};

// The rows at Bits a pixel, a whole byte of pixels at a time: with the depth and the order known
// at compile time each shift is a constant (see Performance in README.md for the time this saves).
template <unsigned Bits, bool LsbFirst, class Values>
void pack_rows(unsigned char* out, std::size_t stride, std::size_t width, std::size_t height,
               Values value) {
    constexpr unsigned per_byte = 8 / Bits;
    // At 2 bits the slots 0 to 3 shift by 6, 4, 2 and 0, or by 0, 2, 4 and 6 with the least
    // significant first. A value wider than Bits would spill into its neighbour.
    const auto shift = [](unsigned slot) {
        return LsbFirst ? slot * Bits : 8 - Bits - slot * Bits;
    };
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = out + y * stride;
        // The samples come without padding between rows, so they advance by width, while the
        // output advances by stride.
        const std::size_t first = y * width;
        const std::size_t whole = width / per_byte;
        for (std::size_t b = 0; b < whole; ++b) {
            unsigned byte = 0;
            for (unsigned k = 0; k < per_byte; ++k)
                byte |= unsigned{value(first + b * per_byte + k)} << shift(k);
            row[b] = static_cast<unsigned char>(byte);
        }
        unsigned byte = 0; // the last byte, padded with 0 bits
        for (std::size_t x = whole * per_byte; x < width; ++x)
            byte |= unsigned{value(first + x)} << shift(static_cast<unsigned>(x % per_byte));
        // With 10 pixels at 1 bit, pixels 8 and 9 fill the top or bottom two bits of a second
        // byte. Without a remainder there is no such byte, and the store would land in the next
        // row or past the end.
        if (whole * per_byte < width)
            row[whole] = static_cast<unsigned char>(byte);
    }
}

template <class Values>
void pack_all(unsigned char* out, const array_layout& layout, std::size_t width, std::size_t height,
              Values value) {
    if (layout.pages) {
        // Row 10 goes to page 1, bit 2. Eight rows share each byte, so every pixel is or-ed in and
        // the page must start as zeros.
        for (std::size_t y = 0; y < height; ++y) {
            unsigned char* page = out + (y / 8) * width;
            const unsigned shift = y % 8;
            for (std::size_t x = 0; x < width; ++x)
                page[x] |= static_cast<unsigned char>(value(y * width + x) << shift);
        }
        return;
    }
    const std::size_t stride = layout.stride;
    // One number for depth and order: 2 bits with the least significant first is 2 * 2 + 1 = 5. A
    // depth of 8 gives 16 or 17 and takes the default, where the order makes no difference.
    switch (layout.bits * 2 + layout.lsb_first) {
    case 2:
        return pack_rows<1, false>(out, stride, width, height, value);
    case 3:
        return pack_rows<1, true>(out, stride, width, height, value);
    case 4:
        return pack_rows<2, false>(out, stride, width, height, value);
    case 5:
        return pack_rows<2, true>(out, stride, width, height, value);
    case 8:
        return pack_rows<4, false>(out, stride, width, height, value);
    case 9:
        return pack_rows<4, true>(out, stride, width, height, value);
    default:
        return pack_rows<8, false>(out, stride, width, height, value);
    }
}

} // namespace

packed_array pack(const sample_view& samples, const packing_options& options) {
    packed_array out;
    out.layout = packed_layout(samples.width, samples.height, samples.maxval, options);
    const array_layout& layout = out.layout;
    const std::size_t size = layout.size();
    // calloc: the padding bits are 0, and the pages' pixels are or-ed in.
    out.bytes.reset(static_cast<unsigned char*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
    // At least one byte is asked for, since calloc may return null for a size of 0, which would
    // look like a failure here.
    if (!out.bytes)
        throw out_of_memory(size);

    const bool two_bytes = samples.maxval > byte_maxval;
    // Samples are mapped to a new range only when a depth was asked for. The table has to stay
    // alive while pack_all runs, as sample_values holds a bare pointer to it.
    const std::vector<unsigned char> table =
        value_table(samples.maxval, two_bytes, layout, options.bits != 0);
    const auto width = static_cast<std::size_t>(samples.width);
    const auto height = static_cast<std::size_t>(samples.height);
    // The width of a sample is settled here, once, so that the loops need not test it for each
    // pixel.
    if (two_bytes)
        pack_all(out.bytes.get(), layout, width, height,
                 sample_values<true>{samples.bytes.data(), table.data()});
    else
        pack_all(out.bytes.get(), layout, width, height,
                 sample_values<false>{samples.bytes.data(), table.data()});
    return out;
}

} // namespace pgmembed
