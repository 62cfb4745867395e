/* Prints each image that pgmembed_add_image embedded, one line each: its name, width, height and
 * the size of its array, then its bytes in hex. */
#include <stdio.h>

#include "logo.h" /* the library's PUBLIC image */

const struct pgmdata* splash(void);
size_t splash_size(void);

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(_Generic(&logodata[0], const unsigned char* : 1, default : 0),
               "CONST: logodata is not const");
#endif

static void show(const char* name, const struct pgmdata* image, size_t size) {
    size_t i;

    printf("%s %d %d %u ", name, image->width, image->height, (unsigned)size);
    for (i = 0; i < size; i++)
        printf("%02x", image->data[i]);
    printf("\n");
}

int main(void) {
    show("logo", &logopgm, sizeof logodata);
    show("splash", splash(), splash_size());
    return 0;
}
