// Windows hands over the command line in UTF-16, to wmain (MinGW's -municode, or MSVC by
// itself); the program takes it in UTF-8, as other systems hand it over.
#include "process.hpp"
#include "windows_text.hpp"

#include <exception>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** wide_argv) {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    try {
        words = pgmembed::utf8_arguments(argc, wide_argv);
        for (std::string& word : words)
            pointers.push_back(word.data());
    } catch (const std::exception& e) {
        return pgmembed::report_failure(e);
    }
    return pgmembed::run_process(pointers);
}
