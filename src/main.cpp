#include "driver.hpp"
#include "error.hpp"

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include "system.hpp"

#include <string>
#include <vector>

int wmain(int argc, wchar_t** wide_argv) {
#else
int main(int argc, char** argv) {
#endif
    try {
#ifdef _WIN32
        // The command line in UTF-8, as other systems hand it over.
        std::vector<std::string> words = pgmembed::utf8_arguments(argc, wide_argv);
        std::vector<char*> pointers;
        for (std::string& word : words)
            pointers.push_back(word.data());
        char** argv = pointers.data();
#endif
        pgmembed::run({argv, static_cast<std::size_t>(argc)});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
