#include "form_strings.hpp"

#include "byte_texts.hpp"
#include "placement.hpp"

#include <cstring>

// x86-64 always has SSE2, and 32-bit x86 where the compiler says so.
#if (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)) &&          \
    !defined(_M_ARM64EC)
#define PGMEMBED_STRING_ROWS_SSE2 1
#include <emmintrin.h>
#endif

namespace pgmembed {
namespace {

// "\x??" for every byte value: a sample takes one 4-byte copy.
constexpr auto escape_table = byte_texts<4>("\\x");

#ifdef PGMEMBED_STRING_ROWS_SSE2
// Sixteen samples at s as "\x??" each, the 64 bytes at p: the digits of all sixteen are worked
// out at once and interleaved with "\x", four 16-byte stores in place of sixteen 4-byte copies
// (see Performance in README.md for the time saved).
void escape16(char* p, const unsigned char* s) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    // A nibble n is the digit '0' + n, or 'a' + n - 10 above 9.
    const auto digit = [](__m128i n) {
        const __m128i above_9 = _mm_cmpgt_epi8(n, _mm_set1_epi8(9));
        return _mm_add_epi8(n, _mm_add_epi8(_mm_set1_epi8('0'),
                                            _mm_and_si128(above_9, _mm_set1_epi8('a' - '0' - 10))));
    };
    const __m128i high = digit(_mm_and_si128(_mm_srli_epi16(samples, 4), nibble));
    const __m128i low = digit(_mm_and_si128(samples, nibble));
    // Two digits a sample, then "\x" before each pair (x86 stores the low byte first).
    const __m128i first8 = _mm_unpacklo_epi8(high, low), last8 = _mm_unpackhi_epi8(high, low);
    const __m128i escape = _mm_set1_epi16(static_cast<short>('\\' | 'x' << 8));
    auto* out = reinterpret_cast<__m128i*>(p);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(escape, first8));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(escape, first8));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(escape, last8));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(escape, last8));
}
#endif

class strings final : public form {
  public:
    form_text text(const form_array& array) const override {
        std::string head(strings_array_begin);
        head.append(placement(array)).append(strings_attribute);
        head.append(array.declarator).append(" =\n");
        return {std::string(strings_begin), std::move(head), ";\n" + std::string(strings_array_end),
                std::string(strings_end)};
    }

    bool declares() const override { return false; }

    // string_row_samples samples a line, the last line holding the rest; a line feed between two.
    std::uint64_t rows_length(std::span<const unsigned char> samples) const override {
        const std::uint64_t n = samples.size();
        const std::uint64_t lines = (n + string_row_samples - 1) / string_row_samples;
        return lines * (string_row_length - 4 * string_row_samples + 1) + 4 * n - 1;
    }

    void write_rows(text_block& out, std::span<const unsigned char> samples) const override {
        samples = out.rows(samples, string_row_samples, string_line_length, 1, string_rows);
        char line[string_row_length];
        const char* end = string_row(line, samples.data(), samples.size());
        out.append(std::string_view(line, static_cast<std::size_t>(end - line)));
    }

    std::size_t row_room() const override { return string_line_length; }
};

} // namespace

const form& strings_form() {
    static const strings form;
    return form;
}

char* string_row(char* p, const unsigned char* samples, std::size_t count) {
    *p++ = '\t';
    *p++ = '"';
    for (std::size_t k = 0; k < count; ++k, p += 4)
        std::memcpy(p, escape_table[samples[k]].data(), 4);
    *p++ = '"';
    return p;
}

char* string_rows(char* p, const unsigned char* s, std::size_t lines) {
    for (std::size_t l = 0; l < lines; ++l) {
        *p++ = '\t';
        *p++ = '"';
#ifdef PGMEMBED_STRING_ROWS_SSE2
        static_assert(string_row_samples % 16 == 0);
        for (std::size_t g = 0; g < string_row_samples / 16; ++g, s += 16, p += 64)
            escape16(p, s);
#else
        static_assert(string_row_samples % 8 == 0);
        for (std::size_t g = 0; g < string_row_samples / 8; ++g, s += 8) {
            // The samples are copied out first, eight at a time: the stores through p could
            // alias them.
            unsigned char samples[8];
            std::memcpy(samples, s, 8);
            for (const unsigned char sample : samples) {
                std::memcpy(p, escape_table[sample].data(), 4);
                p += 4;
            }
        }
#endif
        *p++ = '"';
        *p++ = '\n';
    }
    return p;
}

} // namespace pgmembed
