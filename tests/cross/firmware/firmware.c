#include "splash.h"

unsigned char splash_pixel(int x, int y)
{
	return splashpgm.data[y * splashpgm.width + x];
}
