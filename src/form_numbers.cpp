#include "form_numbers.hpp"

#include "byte_texts.hpp"
#include "placement.hpp"

#include <cstring>

namespace pgmembed {
namespace {

// "0x??, " and two spare bytes for every byte value. A value then takes a single 8-byte store;
// its spare bytes are overwritten by the next value. See Performance in README.md for the time
// saved over exact 6-byte copies (unrolled alike).
constexpr auto hex_table = byte_texts<8>("0x", ", ");

class numbers final : public form {
  public:
    form_text text(const form_array& array) const override {
        std::string head = placement(array);
        head.append(array.declarator).append(" = {\n");
        return {{}, std::move(head), "\n};\n", {}};
    }

    bool declares() const override { return false; }

    // Eight a row: every row but the last ends in ",\n", and the last holds one to eight values
    // and no comma.
    std::uint64_t rows_length(std::span<const unsigned char> samples) const override {
        const std::uint64_t n = samples.size();
        return (n + 7) / 8 + 6 * n - 2;
    }

    void write_rows(text_block& out, std::span<const unsigned char> samples) const override {
        samples = out.rows(samples, 8, hex_row_length, 1, hex_rows);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            out.append(k == 0 ? "\t" : ", ");
            out.append(std::string_view(hex_table[samples[k]].data(), 4));
        }
    }

    std::size_t row_room() const override { return hex_row_length + hex_row_slack; }
};

} // namespace

const form& numbers_form() {
    static const numbers form;
    return form;
}

char* hex_rows(char* p, const unsigned char* s, std::size_t rows) {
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

} // namespace pgmembed
