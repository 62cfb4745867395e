#pragma once

#include "pgm_reader.hpp"

#include <string>
#include <string_view>

namespace pgmembed {

// Where the generated text goes, in chunks of up to about a megabyte.
class output_sink {
  public:
    virtual ~output_sink() = default;
    virtual void write(std::string_view chunk) = 0;
};

// Collects the text in memory, for tests and fuzzing.
class string_sink : public output_sink {
  public:
    void write(std::string_view chunk) override {
        text.append(chunk);
        ++writes;
    }
    std::string text;
    int writes = 0; // how many chunks were handed over
};

// The prefix of the generated names: the input path's first 31 bytes, cut before the first
// '.', with every byte but an ASCII letter, digit or '_' made '_', and a '_' put before a
// leading digit.
std::string identifier_prefix(std::string_view input_path);

// A path as it is printed inside the comment block: "*/" and "/*" are broken by a backslash,
// a backslash is doubled, a line feed and a carriage return become "\n" and "\r", and a '?'
// after a '?' becomes "\?", so no trigraph forms. Every other byte stays as it is.
std::string comment_escape(std::string_view path);

// Generates the C source for image into out.
void format_csource(output_sink& out, std::string_view output_path, std::string_view input_path,
                    const pgm_image& image);

// Creates or truncates output_path and writes the C source for image into it.
void write_csource(const char* output_path, const char* input_path, const pgm_image& image);

} // namespace pgmembed
