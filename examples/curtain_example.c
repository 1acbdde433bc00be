/* The whole call sequence on two generated 64 x 16 pictures: five frames
 * from time 0 to the duration, each summarised on standard output. */
#include <stdio.h>
#include <stdlib.h>

#include "lorvantessima.h"

enum { WIDTH = 64, HEIGHT = 16 };

static void fill(uint8_t *picture, int seed)
{
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            uint8_t *p = picture + (y * WIDTH + x) * 4;
            /* Seed 0 makes a gradient that stays within a byte: red 0 to 252, green 0 to 240, blue
               255 down to 3. Any other seed makes one flat colour. */
            p[0] = (uint8_t)(seed ? 40 : 4 * x);
            p[1] = (uint8_t)(seed ? 90 : 16 * y);
            p[2] = (uint8_t)(seed ? 200 : 255 - 4 * x);
            p[3] = 255;
        }
}

/* Prints the error text before releasing, because the text lives in the instance. */
static int fail(InfoStore *filter, const char *call)
{
    fprintf(stderr, "%s failed: %s\n", call, mfilter_getLastError(filter));
    mfilter_releaseInfoStore(filter);
    return 1;
}

int main(void)
{
    static uint8_t curtains[WIDTH * HEIGHT * 4], background[WIDTH * HEIGHT * 4];
    fill(curtains, 0);
    fill(background, 1);

    InfoStore *filter = NULL;
    mfilter_initInfoStore(&filter);
    /* Running out of memory shows as a null handle, not in the status. */
    if (!filter) {
        fprintf(stderr, "no memory for a filter instance\n");
        return 1;
    }
    /* The sizes come first: an input whose width or height differs from the instance's is refused. */
    mfilter_setParam(filter, "width", "64");
    mfilter_setParam(filter, "height", "16");
    mfilter_setParam(filter, "duration", "1.0");
    if (mfilter_setInputImage(filter, 0, 0, 0, WIDTH, HEIGHT, curtains, WIDTH * 4) != MFILTER_OK)
        return fail(filter, "mfilter_setInputImage(0)");
    if (mfilter_setInputImage(filter, 1, 0, 0, WIDTH, HEIGHT, background, WIDTH * 4) != MFILTER_OK)
        return fail(filter, "mfilter_setInputImage(1)");
    if (mfilter_open(filter) != MFILTER_OK)
        return fail(filter, "mfilter_open");

    for (int k = 0; k <= 4; ++k) {
        const double time = k / 4.0;
        const uint8_t *frame = NULL;
        int32_t stride = 0;
        if (mfilter_beginReadFrame(filter, time, &frame, &stride) != MFILTER_OK)
            return fail(filter, "mfilter_beginReadFrame");

        /* Columns still showing the background, in the middle row. */
        int uncovered = 0;
        /* The stride is in bytes, so this is the start of row 8. */
        const uint8_t *row = frame + (HEIGHT / 2) * stride;
        /* The gradient cannot be miscounted: in row 8 its green is 16 * 8 = 128, never 90. */
        for (int x = 0; x < WIDTH; ++x)
            uncovered += row[4 * x] == 40 && row[4 * x + 1] == 90 && row[4 * x + 2] == 200;
        printf("time %.2f: stride %d, %d of %d columns show input 1\n", time, (int)stride,
               uncovered, WIDTH);

        /* The frame pointer is not used past this point; the next pass asks for it again. */
        mfilter_endReadFrame(filter);
        mfilter_nextFrame(filter);
    }

    mfilter_close(filter);
    mfilter_releaseInfoStore(filter);
    return 0;
}
