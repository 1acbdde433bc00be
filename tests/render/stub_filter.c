/* A stand-in for the filter library, for the tool's failure paths. As it
 * is, each instance composes three (black) frames and then fails; built
 * with STUB_FAIL_OPEN it refuses to open, with STUB_MISSING_ENTRY it lacks
 * mfilter_nextFrame. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define LORVANTESSIMA_BUILDING
#include "lorvantessima.h"

/* One instance's state, zeroed by calloc: no size, no frame, no reads counted and an empty error
   text. */
struct InfoStore {
    int32_t width, height;
    uint8_t *frame;
    int frames;
    char lastError[512];
};

/* Stores the text for mfilter_getLastError and returns the error code, so a caller can fail in one
   statement. The copy is unchecked: a message must fit 512 bytes with its terminator. */
static int32_t fail(InfoStore *h, const char *message)
{
    strcpy(h->lastError, message);
    return MFILTER_ERROR;
}

MFILTER_API int32_t MFILTER_CALL mfilter_initInfoStore(InfoStore **handle)
{
    *handle = calloc(1, sizeof **handle);
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_releaseInfoStore(InfoStore *h)
{
    /* A null handle has no frame to reach; free itself accepts null. */
    if (h)
        free(h->frame);
    free(h);
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_setParam(InfoStore *h, const char *name, const char *value)
{
    /* Other names are accepted and ignored. */
    if (strcmp(name, "width") == 0)
        h->width = atoi(value);
    if (strcmp(name, "height") == 0)
        h->height = atoi(value);
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_getInputCount(InfoStore *h)
{
    (void)h;
    return 2;
}

MFILTER_API const char *MFILTER_CALL mfilter_getLastError(InfoStore *h)
{
    return h->lastError;
}

MFILTER_API int32_t MFILTER_CALL mfilter_setInputImage(InfoStore *h, int32_t index, int32_t r0, int32_t r1,
                                                       int32_t width, int32_t height, const void *pixels,
                                                       int32_t stride)
{
    (void)h, (void)index, (void)r0, (void)r1, (void)width, (void)height, (void)pixels, (void)stride;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_open(InfoStore *h)
{
#ifdef STUB_FAIL_OPEN
    return fail(h, "lorvantessima: stub refuses to open");
#else
    /* Zeroed memory makes the frames black, with alpha 0 too. The extra pixel keeps the request
       above zero bytes when no size was set. A buffer still open is kept. */
    if (!h->frame)
        h->frame = calloc((size_t)h->width * (size_t)h->height + 1, 4);
    return MFILTER_OK;
#endif
}

MFILTER_API int32_t MFILTER_CALL mfilter_close(InfoStore *h)
{
    free(h->frame);
    /* Cleared so that the next open allocates again and a later release doesn't free it twice. The
       read count is not reset, so reopening grants no further frames. */
    h->frame = NULL;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_beginReadFrame(InfoStore *h, double time, const uint8_t **frame,
                                                        int32_t *stride)
{
    (void)time;
    /* Counted before the test: reads 1 to 3 succeed, and the fourth and later ones fail, leaving
       the caller's frame and stride untouched. */
    if (++h->frames > 3)
        return fail(h, "lorvantessima: stub fails late");
    *frame = h->frame;
    *stride = h->width * 4;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_endReadFrame(InfoStore *h)
{
    (void)h;
    return MFILTER_OK;
}

#ifndef STUB_MISSING_ENTRY
MFILTER_API int32_t MFILTER_CALL mfilter_nextFrame(InfoStore *h)
{
    (void)h;
    return MFILTER_OK;
}
#endif
