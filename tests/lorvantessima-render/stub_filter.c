/* A stand-in for the filter library, for the tool's failure paths and its
 * call sequence. As it is, each instance composes three (black) frames and
 * then fails; built with STUB_FAIL_OPEN it refuses to open, with
 * STUB_MISSING_ENTRY it lacks mfilter_nextFrame, and with STUB_RECORD it
 * never fails and appends every call to the file named by the environment
 * variable STUB_CALL_LOG. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LORVANTESSIMA_BUILDING
#include "lorvantessima.h"

/* One instance's state. It starts zeroed, so `frame` is NULL until mfilter_open and the error text
   is empty until a call fails. */
struct InfoStore {
    int32_t width, height;
    uint8_t *frame;
    /* Reads begun so far; closing does not reset it. */
    int frames;
    char lastError[512];
};

/* Opens and closes the log for each line, so lines stand in call order and stay there even if the
   tool ends abruptly. */
static void record(const char *format, ...)
{
#ifdef STUB_RECORD
    FILE *log = fopen(getenv("STUB_CALL_LOG"), "a");
    va_list args;
    va_start(args, format);
    vfprintf(log, format, args);
    va_end(args);
    fputc('\n', log);
    fclose(log);
#else
    (void)format;
#endif
}

/* The message, with its terminator, must fit the 512 bytes of `lastError`; strcpy does not check. */
static int32_t fail(InfoStore *h, const char *message)
{
    strcpy(h->lastError, message);
    return MFILTER_ERROR;
}

MFILTER_API int32_t MFILTER_CALL mfilter_initInfoStore(InfoStore **handle)
{
    *handle = calloc(1, sizeof **handle);
    record("initInfoStore");
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_releaseInfoStore(InfoStore *h)
{
    record("releaseInfoStore");
    /* The guard is for reading h->frame; free itself accepts NULL. */
    if (h)
        free(h->frame);
    free(h);
    return MFILTER_OK;
}

/* Width and height must be set before mfilter_open, which sizes the frame from them. Other names
   are accepted and have no effect beyond the log. */
MFILTER_API int32_t MFILTER_CALL mfilter_setParam(InfoStore *h, const char *name, const char *value)
{
    record("setParam %s %s", name, value);
    if (strcmp(name, "width") == 0)
        h->width = atoi(value);
    if (strcmp(name, "height") == 0)
        h->height = atoi(value);
    return MFILTER_OK;
}

/* Unlike most entries, this one and mfilter_getLastError leave no line in the log. */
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
    (void)h, (void)r0, (void)r1, (void)pixels;
    record("setInputImage %d %dx%d %d", (int)index, (int)width, (int)height, (int)stride);
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_open(InfoStore *h)
{
    record("open");
#ifdef STUB_FAIL_OPEN
    return fail(h, "lorvantessima: stub refuses to open");
#else
    /* A second open without a close keeps the first buffer. The extra pixel keeps the request
       above zero bytes when no size is set; 64x48 asks for 3073 pixels of 4 bytes, zeroed and so
       black. */
    if (!h->frame)
        h->frame = calloc((size_t)h->width * (size_t)h->height + 1, 4);
    return MFILTER_OK;
#endif
}

MFILTER_API int32_t MFILTER_CALL mfilter_close(InfoStore *h)
{
    record("close");
    free(h->frame);
    /* Lets a later open allocate again and keeps release from freeing the buffer twice. */
    h->frame = NULL;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_beginReadFrame(InfoStore *h, double time, const uint8_t **frame,
                                                        int32_t *stride)
{
    record("beginReadFrame %.17g", time);
#ifndef STUB_RECORD
    /* Counts before comparing, so reads 1 to 3 succeed and the fourth fails, leaving `*frame` and
       `*stride` unset. */
    if (++h->frames > 3)
        return fail(h, "lorvantessima: stub fails late");
#endif
    *frame = h->frame;
    *stride = h->width * 4;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_endReadFrame(InfoStore *h)
{
    (void)h;
    record("endReadFrame");
    return MFILTER_OK;
}

#ifndef STUB_MISSING_ENTRY
/* Advances nothing: the count that leads to failure is kept by mfilter_beginReadFrame. */
MFILTER_API int32_t MFILTER_CALL mfilter_nextFrame(InfoStore *h)
{
    (void)h;
    record("nextFrame");
    return MFILTER_OK;
}
#endif
