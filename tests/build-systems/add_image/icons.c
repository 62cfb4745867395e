/* A library with an image of its own, splash, which only this file sees. */
#include <stddef.h>

#include "splash.h"

const struct pgmdata* splash(void) {
    return &splashpgm;
}

size_t splash_size(void) {
    return sizeof splashdata;
}
