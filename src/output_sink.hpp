#pragma once

#include <string_view>

namespace pgmembed {

// Where the generated text goes, in chunks of up to about a megabyte.
class output_sink {
  public:
    virtual ~output_sink() = default;
    virtual void write(std::string_view chunk) = 0;
};

} // namespace pgmembed
