/* A picture or frame seen through the buffer protocol: the exporter's
 * buffer held, its layout checked against a width and height, and reduced
 * to what the library takes, the first byte of the top row and a signed row
 * stride. */
#ifndef LORVANTESSIMA_PYTHON_PICTURE_VIEW_H
#define LORVANTESSIMA_PYTHON_PICTURE_VIEW_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

typedef struct {
    Py_buffer buffer; /* valid while held */
    int held;
    uint8_t *top;     /* first byte of the top row */
    int32_t stride;   /* bytes from one row to the next, negative for rows stored bottom up */
} PictureView;

enum {
    PICTURE_WRITABLE = 1,
    /* The row stride a multiple of 4: the library steps the rows of input
     * 0 in whole pixels, rounding any other stride toward zero. */
    PICTURE_WHOLE_PIXEL_ROWS = 2
};

/* Holds obj's buffer (writable with PICTURE_WRITABLE) and checks that it is
 * height x width pixels of 4 unsigned bytes, pixels packed within each row:
 * shape (height, width, 4) with any row stride, (height, width * 4), or a
 * contiguous run of height x width x 4 bytes; with PICTURE_WHOLE_PIXEL_ROWS
 * a row stride that is a multiple of 4. On failure sets a TypeError
 * or ValueError naming `name`, holds nothing and returns -1. */
int pictureView_acquire(PictureView *view, PyObject *obj, int32_t width, int32_t height,
                        int flags, const char *name);

/* The width and height of a buffer of shape (height, width, 4), for callers
 * that take the size from the picture; -1 with a TypeError otherwise. */
int pictureView_size(PyObject *obj, const char *name, int32_t *width, int32_t *height);

/* Gives the buffer back, if held. */
void pictureView_release(PictureView *view);

#endif
