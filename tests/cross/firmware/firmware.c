#include "icon.h"
#include "logo.h"
#include "splash.h"

unsigned char splash_pixel(int x, int y) {
    return splashpgm.data[y * splashpgm.width + x];
}

/* A page of the logo, as an SSD1306 display takes it: one byte a column, 8 rows a byte. */
const unsigned char* logo_page(int page) {
    return logodata + page * PGMEMBED_logo_STRIDE;
}

/* The icon is in RAM, so it may be drawn on. */
void icon_set_pixel(int x, int y, unsigned char value) {
    icondata[y * iconpgm.width + x] = value;
}
