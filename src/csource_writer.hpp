#pragma once

#include "file_contents.hpp"
#include "form.hpp"
#include "names.hpp"
#include "output_sink.hpp"
#include "packing.hpp"
#include "pgm_image.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pgmembed {

// A path as it is printed inside the comment block: "*/" and "/*" are broken by a backslash,
// a backslash is doubled, a line feed and a carriage return become "\n" and "\r", and a '?'
// after a '?' becomes "\?", so no trigraph forms. Every other byte stays as it is.
std::string comment_escape(std::string_view path);

// How the C source declares the image.
struct csource_options {
    std::optional<std::string_view> name{}; // the prefix; without it, made from the input path
    bool read_only = false;                 // the array and the structure const
    // Both names declared extern "C" for C++ before they are defined, as a header declares them:
    // on the MSVC ABI a C++ object's name is decorated with its type, so that C++ code that uses
    // the header would otherwise not link against the file compiled as C++.
    bool c_linkage = false;
    output_form form = output_form::numbers;   // how the samples are spelled
    std::uint32_t align = 0;                   // the array's alignment in bytes; 0: the compiler's
    std::optional<std::string_view> section{}; // the array's section; without it, the compiler's
    // How the comments of the C source and the header name the input; without it, by its path.
    // The prefix is made from the path all the same.
    std::optional<std::string_view> input_name{};
};

// What the C source embeds: the dimensions that its structure gives, and the bytes that its
// array holds, one or more. From an image, its raster as read.
struct csource_image {
    csource_image(std::int32_t width, std::int32_t height, std::span<const unsigned char> bytes,
                  std::uint32_t maxval = byte_maxval)
        : width(width), height(height), bytes(bytes),
          layout(unpacked_layout(width, height, maxval)) {}
    csource_image(const pgm_image& image) // NOLINT: an image stands for its raster
        : csource_image(image.width, image.height, image.raster(), image.maxval) {}
    // The packed bytes, which the C file's comment describes.
    csource_image(std::int32_t width, std::int32_t height, const packed_array& array)
        : width(width), height(height), bytes(array.contents()), layout(array.layout),
          packed(true) {}

    std::int32_t width;
    std::int32_t height;
    std::span<const unsigned char> bytes;
    array_layout layout; // what the header's macros say of the bytes
    bool packed = false;
};

// The block that the text is handed to the sink in: writes of a whole 1 MiB, which start and
// end on the file's page boundaries. At 4096 x 4096 to a new file on ext4 they took 0.93 of the
// time of writes flushed before a row that would not fit (paired median of 301 rounds, IQR 0.90
// to 0.95), and the same to /dev/null.
inline constexpr std::size_t default_block_size = std::size_t{1} << 20;

// The C source of one image. Making it takes every allocation that the text needs (the names,
// the escaped paths and the output buffer), so that a run that is short of memory fails before
// it truncates the output; write then only formats and hands on the text. The bytes of the
// image must outlive it.
class csource {
  public:
    csource(std::string_view output_path, std::string_view input_path, const csource_image& image,
            const csource_options& options = {}, std::size_t block_size = default_block_size);

    // The exact number of bytes that write hands to the sink.
    std::uint64_t length() const { return length_; }

    // Hands the whole text to sink in whole blocks of block_size bytes (1 or more), but for the
    // last, shorter, one.
    void write(output_sink& sink);

    // The text of a header, at header_path, that declares what the C source defines.
    std::string header(std::string_view header_path) const;

  private:
    // The text in the order of the file, to out: the frame that all forms share, with the form's
    // text in its places and rows(out) for the samples.
    template <class Out, class Rows> void frame(Out& out, Rows rows) const;

    csource_image image_;
    csource_options options_;
    const form& form_;
    std::string prefix_;
    std::string array_;        // "[const ]unsigned char <prefix>data[<bytes>]"
    std::string structure_;    // "[const ]struct pgmdata <prefix>pgm"
    std::string output_path_;  // escaped for the comment
    std::string input_name_;   // the input as the comments name it, escaped
    std::string layout_words_; // the packed layout in words, for the comment
    form_text text_;
    std::uint64_t length_ = 0;
    std::size_t block_;
    std::unique_ptr<char[], free_deleter> buffer_; // block_ bytes and the form's row_room
};

} // namespace pgmembed
