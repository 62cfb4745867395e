#include <cstdio>

#include "picture.h"

int main() {
    std::printf("%d %d\n", picturepgm.width, picturepgm.height);
    std::fwrite(picturedata, 1, static_cast<std::size_t>(picturepgm.width * picturepgm.height),
                stdout);
}
