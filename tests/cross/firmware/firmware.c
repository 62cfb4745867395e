#include "icon.h"
#include "splash.h"

unsigned char splash_pixel(int x, int y) {
    return splashpgm.data[y * splashpgm.width + x];
}

/* The icon is in RAM, so it may be drawn on. */
void icon_set_pixel(int x, int y, unsigned char value) {
    icondata[y * iconpgm.width + x] = value;
}
