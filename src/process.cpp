/*
 * Turns one run into an exit status: the text that run returns goes to standard output, and an
 * exception becomes a message and status 1.
 */
#include "process.hpp"

#include "driver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace pgmembed {

int run_process(std::span<char* const> args) noexcept {
    try {
        const std::string text = run(args);
        // With no text, standard output is not touched here, so a closed one cannot turn success
        // into status 1.
        if (text.empty())
            return 0;
        // fwrite may only fill the stream's buffer, so a full disk can first show at the flush.
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
            std::fflush(stdout) == 0)
            return 0;
        std::fprintf(stderr, "write: %s\n", std::strerror(errno));
        return 1;
    } catch (const std::exception& e) {
        return report_failure(e);
    }
}

int report_failure(const std::exception& failure) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr)
        std::fputs("out of memory\n", stderr); // the message itself could not be had
    else
        std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}

} // namespace pgmembed
