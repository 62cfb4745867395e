/* Prints the sample image as an SSD1306-type display shows it from its pages, a bit a pixel:
 * "#" for a lit pixel, "." for a dark one. */
#include <stdio.h>

#include "sample_pages.h"

int main(void) {
    int x, y;

    for (y = 0; y < sample_pagespgm.height; y++) {
        for (x = 0; x < sample_pagespgm.width; x++) {
            const unsigned char column = sample_pagesdata[y / 8 * PGMEMBED_sample_pages_STRIDE + x];
            putchar(column >> y % 8 & 1 ? '#' : '.');
        }
        putchar('\n');
    }
    return 0;
}
