#pragma once

#include <cstddef>
#include <string_view>

namespace pgmembed {

// The white space that Netpbm skips between numbers and between the pixels of a plain PBM.
inline bool is_netpbm_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Past the white space and comments ("#" to a line feed or a carriage return) that Netpbm
// skips between numbers.
inline std::size_t skip_netpbm_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        if (text[pos] == '#') {
            while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
                ++pos;
        } else if (is_netpbm_space(text[pos])) {
            ++pos;
        } else {
            break;
        }
    }
    return pos;
}

} // namespace pgmembed
