#include "driver.hpp"
#include "error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#ifdef _WIN32
#include "system.hpp"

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
        const std::string text = pgmembed::run({argv, static_cast<std::size_t>(argc)});
        if (text.empty())
            return 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
            std::fflush(stdout) == 0)
            return 0;
        std::fprintf(stderr, "write: %s\n", std::strerror(errno));
        return 1;
    } catch (const std::bad_alloc&) {
        // The message itself could not be had.
        std::fputs("out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
