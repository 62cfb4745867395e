#include <cstdio>

#include "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.h"
#include "picture.h"

// The headers declare the arrays with their size: an array of unknown size has no sizeof.
static_assert(sizeof nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnndata == sizeof picturedata, "one image");

int main() {
    std::printf("%d %d\n", picturepgm.width, picturepgm.height);
    std::fwrite(picturedata, 1, static_cast<std::size_t>(picturepgm.width * picturepgm.height),
                stdout);
}
