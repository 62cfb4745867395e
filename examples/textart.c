/* Prints the embedded sample image as text art: one character a sample, darker ones denser. */
#include <stdio.h>

#include "sample.h"

int main(void) {
    static const char ramp[] = "@%#*+=-:. ";
    const int levels = (int)sizeof ramp - 1;
    int x, y;

    for (y = 0; y < samplepgm.height; y++) {
        for (x = 0; x < samplepgm.width; x++)
            putchar(ramp[samplepgm.data[y * samplepgm.width + x] * levels / 256]);
        putchar('\n');
    }
    return 0;
}
