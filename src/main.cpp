/*
 * Passes the arguments, program name included, to run_process and returns its status.
 */
#include "process.hpp"

#include <cstddef>

int main(int argc, char** argv) {
    return pgmembed::run_process({argv, static_cast<std::size_t>(argc)});
}
