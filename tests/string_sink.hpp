#pragma once

#include "output_sink.hpp"

#include <string>
#include <string_view>

namespace pgmembed {

// Collects the generated text in memory, for the tests and the fuzzers.
class string_sink : public output_sink {
  public:
    void write(std::string_view chunk) override {
        text.append(chunk);
        ++writes;
    }
    std::string text;
    int writes = 0; // how many chunks were handed over
};

} // namespace pgmembed
