#include <cstdio>

#include "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.h"
#include "picture.h"

// The headers declare the arrays with their size.
static_assert(sizeof nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnndata == 64, "the size of the array");

int main() {
    std::printf("%d %d\n", picturepgm.width, picturepgm.height);
    std::fwrite(picturedata, 1, static_cast<std::size_t>(picturepgm.width * picturepgm.height),
                stdout);
}
