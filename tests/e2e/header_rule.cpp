// Prints, for each file named, the rule by which pgmembed reads its header: "line" where the
// line rule accepts it, "netpbm" where Netpbm's reading takes it instead, "neither" otherwise.
#include "pgm_reader.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        if (!in.eof() && in.fail()) {
            std::cerr << argv[i] << ": cannot be read\n";
            return 1;
        }
        std::cout << (pgmembed::line_rule_header(file) ? "line"
                      : pgmembed::netpbm_header(file)  ? "netpbm"
                                                       : "neither")
                  << '\n';
    }
    return 0;
}
