/*
 * Copies one embedded image into a static buffer, writes into another, then loops forever.
 */
#include "canvas.h"
#include "frame.h"
#include "glyph.h"

/* The frame buffer is sized by the header's constants. */
static unsigned char frame_buffer[PGMEMBED_frame_WIDTH * PGMEMBED_frame_HEIGHT];
/* A false condition makes the array size -1, which stops the compilation. */
typedef char
    frame_is_320_by_240[PGMEMBED_frame_WIDTH == 320 && PGMEMBED_frame_HEIGHT == 240 ? 1 : -1];

/* Volatile, so the compiler must keep the store in reset. */
volatile unsigned char sink;

void reset(void) {
    unsigned long i;
    for (i = 0; i < sizeof frame_buffer; ++i)
        frame_buffer[i] = framedata[i];
    canvasdata[0] = glyphdata[0];
    sink = frame_buffer[0];
    for (;;) {
    }
}
