#include "driver.hpp"
#include "error.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        pgmembed::run({argv, static_cast<std::size_t>(argc)});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
