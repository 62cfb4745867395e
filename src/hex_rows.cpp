#include "hex_rows.hpp"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pgmembed {
namespace {

// "0x??, " and two spare bytes for every byte value, built by the compiler. A value then takes
// a single 8-byte store; its spare bytes are overwritten by the next value.
constexpr auto hex_table = [] {
    std::array<std::array<char, 8>, 256> table{};
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = {'0', 'x', digits[i >> 4], digits[i & 15], ',', ' ', 0, 0};
    return table;
}();

} // namespace

const char* hex_value(unsigned char sample) {
    return hex_table[sample].data();
}

char* hex_rows_portable(char* p, const unsigned char* s, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r, s += 8) {
        // The samples are copied out first: the stores through p could alias them.
        unsigned char samples[8];
        std::memcpy(samples, s, 8);
        *p++ = '\t';
        for (const unsigned char sample : samples) {
            std::memcpy(p, hex_table[sample].data(), 8);
            p += 6;
        }
        p[-1] = '\n';
    }
    return p;
}

#if defined(__SSE2__)

// After the tab, a row is 24 little-endian 16-bit words: "0x", the two digits of a sample, ", ",
// eight times over. The digits of all eight samples are made at once, and each third of the row
// is one word shuffle of them laid over the fixed words: three stores a row instead of eight.
char* hex_rows(char* p, const unsigned char* s, std::size_t rows) {
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i past_nine = _mm_set1_epi8('a' - '0' - 10);
    constexpr short ox = 0x7830, comma = 0x202c; // "0x" and ", "
    const __m128i fixed0 = _mm_setr_epi16(ox, 0, comma, ox, 0, comma, ox, 0);
    const __m128i fixed1 = _mm_setr_epi16(comma, ox, 0, comma, ox, 0, comma, ox);
    const __m128i fixed2 = _mm_setr_epi16(0, comma, ox, 0, comma, ox, 0, comma);
    const __m128i digits0 = _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i digits1 = _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i digits2 = _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0);
    for (std::size_t r = 0; r < rows; ++r, s += 8, p += hex_row_length) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        const __m128i n = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), nibble),
                                            _mm_and_si128(x, nibble));
        // w: the digit pairs d0..d7, one a word
        const __m128i w = _mm_add_epi8(_mm_add_epi8(n, zero_char),
                                       _mm_and_si128(_mm_cmpgt_epi8(n, nine), past_nine));
        __m128i a = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 0, 0)); // d0 d1 d0 d1 d0 d1 d2 d3
        a = _mm_shufflelo_epi16(a, _MM_SHUFFLE(0, 0, 0, 0));       // d0 at word 1
        a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(2, 0, 0, 1));       // d1 at 4, d2 at 7
        __m128i b = _mm_shuffle_epi32(w, _MM_SHUFFLE(2, 1, 1, 1)); // d2 d3 d2 d3 d2 d3 d4 d5
        b = _mm_shufflelo_epi16(b, _MM_SHUFFLE(0, 1, 0, 0));       // d3 at 2
        b = _mm_shufflehi_epi16(b, _MM_SHUFFLE(0, 0, 2, 0));       // d4 at 5
        __m128i c = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 3, 3, 2)); // d4 d5 d6 d7 d6 d7 d6 d7
        c = _mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 0, 0, 1));       // d5 at 0, d6 at 3
        c = _mm_shufflehi_epi16(c, _MM_SHUFFLE(0, 1, 0, 0));       // d7 at 6
        p[0] = '\t';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1),
                         _mm_or_si128(_mm_and_si128(a, digits0), fixed0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 17),
                         _mm_or_si128(_mm_and_si128(b, digits1), fixed1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 33),
                         _mm_or_si128(_mm_and_si128(c, digits2), fixed2));
        p[48] = '\n';
    }
    return p;
}

#else

char* hex_rows(char* p, const unsigned char* s, std::size_t rows) {
    return hex_rows_portable(p, s, rows);
}

#endif

} // namespace pgmembed
