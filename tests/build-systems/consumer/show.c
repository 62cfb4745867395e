/*
 * Writes the image's dimensions as text, then its raw pixels.
 */
#include <stdio.h>

#include "logo.h"

int main(void) {
    fprintf(stdout, "%d %d\n", logopgm.width, logopgm.height);
    fwrite(logodata, 1, (size_t)logopgm.width * (size_t)logopgm.height, stdout);
    return 0;
}
