#include "driver.hpp"
#include "error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

int main(int argc, char** argv) {
    try {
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
