/* The pictures and frame of a Curtain split down: the library composes a
 * horizontal split as its own vertical one of the two pictures transposed,
 * so the Curtain keeps transposed copies of them, packed, refilled from
 * the pictures at each frame, and transposes the library's frame back. */
#ifndef LORVANTESSIMA_PYTHON_TURNED_PICTURES_H
#define LORVANTESSIMA_PYTHON_TURNED_PICTURES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

typedef struct {
    uint8_t *pixels[2]; /* each height x width pixels, rows height x 4 bytes apart; NULL when not made */
} TurnedPictures;

/* Allocates the two copies for pictures of width x height (at least one
 * byte each, so that an empty picture still has an address to register).
 * Returns -1 with MemoryError. */
int turnedPictures_make(TurnedPictures *turned, int32_t width, int32_t height);

/* Frees them, if made. */
void turnedPictures_free(TurnedPictures *turned);

/* Transposes picture `which` of width x height, at `top` with rows
 * `stride` bytes apart, into its copy. Needs no GIL. */
void turnedPictures_fill(TurnedPictures *turned, int which, const uint8_t *top, int32_t stride, int32_t width,
                         int32_t height);

/* The row stride of the copies. */
int32_t turnedPictures_stride(int32_t height);

/* Transposes the library's frame of the copies (height x width pixels,
 * rows `frameStride` bytes apart) back into `out`, width x height pixels
 * with rows `outStride` bytes apart. Needs no GIL. */
void turnedPictures_turnBack(const uint8_t *frame, int32_t frameStride, int32_t width, int32_t height, uint8_t *out,
                             int32_t outStride);

#endif
