#pragma once

#include "output_sink.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pgmembed {

// Collects the generated text in memory, for the tests and the fuzzers.
class string_sink : public output_sink {
  public:
    void write(std::string_view chunk) override {
        text.append(chunk);
        writes.push_back(chunk.size());
    }
    std::string text;
    std::vector<std::size_t> writes; // the size of each chunk handed over, in order
};

} // namespace pgmembed
