#include "program.hpp"

#include <cstddef>

int main(int argc, char** argv) {
    return pgmembed::program({argv, static_cast<std::size_t>(argc)});
}
