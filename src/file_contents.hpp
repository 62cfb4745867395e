#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pgmembed {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
// A block from the C library's heap.
using byte_buffer = std::unique_ptr<unsigned char[], free_deleter>;

// A file's complete contents.
struct file_contents {
    byte_buffer bytes;
    std::int32_t length = 0;
};

} // namespace pgmembed
