/*
 * Reduces a Python object's buffer to a top address and a 32-bit row stride, or refuses it with an
 * exception naming the argument. pictureView_acquire checks item type, shape, packing and stride
 * range in that order, and the order matters: rowStride indexes the strides by a number of
 * dimensions that hasShape has already accepted. A successful acquire needs a pictureView_release
 * later, while pictureView_size gives its buffer back before it returns.
 */
#include "picture_view.h"

#include <string.h>

/* Unsigned bytes: "B" (NumPy's uint8, bytes, bytearray), "c" (char), with
 * or without a byte-order mark, which means nothing for one byte. */
static int isByteFormat(const char *format)
{
    /* The buffer protocol lets format be NULL, which means unsigned bytes. */
    if (format == NULL)
        return 1;
    /* strchr also finds the terminating NUL, so without the first test an empty format would match
       and be stepped past its end. */
    if (*format && strchr("@=<>!", *format))
        ++format;
    return strcmp(format, "B") == 0 || strcmp(format, "c") == 0;
}

static PyObject *shapeText(const Py_buffer *b)
{
    PyObject *shape = PyTuple_New(b->ndim);
    if (shape == NULL)
        return NULL;
    for (int i = 0; i < b->ndim; ++i) {
        Py_ssize_t n = b->shape ? b->shape[i] : b->len;
        PyObject *item = PyLong_FromSsize_t(n);
        if (item == NULL) {
            Py_DECREF(shape);
            return NULL;
        }
        /* The tuple takes over the reference to item, so item is not released separately. */
        PyTuple_SET_ITEM(shape, i, item);
    }
    return shape;
}

static int getBuffer(PyObject *obj, int writable, const char *name, Py_buffer *b)
{
    if (!PyObject_CheckBuffer(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "%s: expected a buffer of 4-byte pixels (a NumPy array, bytes, bytearray, "
                     "memoryview), not %.100s",
                     name, Py_TYPE(obj)->tp_name);
        return -1;
    }
    if (PyObject_GetBuffer(obj, b, writable ? PyBUF_RECORDS : PyBUF_RECORDS_RO) == 0)
        return 0;
    if (writable) {
        /* NumPy says ValueError, bytes BufferError: one message for both. */
        PyErr_Clear();
        /* Asked again without write access only to learn why the first request failed; the buffer
           is given back at once. */
        if (PyObject_GetBuffer(obj, b, PyBUF_RECORDS_RO) == 0) {
            PyBuffer_Release(b);
            PyErr_Format(PyExc_TypeError, "%s: the buffer is read-only", name);
            return -1;
        }
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s: the buffer cannot be seen with strides", name);
        return -1;
    }
    /* For a read-only request the exporter's own exception stands. */
    return -1;
}

/* The row stride of a buffer whose shape has been checked, or -1 with a
 * ValueError when pixels are not packed within rows. */
static int rowStride(const Py_buffer *b, int32_t width, int32_t height, const char *name,
                     Py_ssize_t *stride)
{
    const Py_ssize_t rowBytes = (Py_ssize_t)width * 4;
    const Py_ssize_t *s = b->strides;
    int packed;
    switch (b->ndim) {
    case 3: /* (height, width, 4): a dimension of one item may have any stride */
        /* In NumPy terms, a[:, ::2] has s[1] == 8 and is refused, while a[::-1] changes only s[0]
           and passes. */
        packed = s[2] == 1 && (width <= 1 || s[1] == 4);
        break;
    case 2: /* (height, width * 4) */
        packed = rowBytes <= 1 || s[1] == 1;
        break;
    default: /* a run of bytes */
        /* A buffer of no dimensions has no stride to read, so ndim is tested before s[0]. */
        packed = b->ndim == 0 || b->len <= 1 || s[0] == 1;
        *stride = rowBytes;
        if (!packed)
            PyErr_Format(PyExc_ValueError, "%s: a flat buffer must be contiguous, not strided", name);
        return packed ? 0 : -1;
    }
    if (!packed) {
        PyErr_Format(PyExc_ValueError,
                     "%s: the 4 bytes of a pixel and the pixels of a row must lie side by side "
                     "(strides (any, 4, 1) or (any, 1)); only the row stride may vary",
                     name);
        return -1;
    }
    /* A single row is read at its start whatever the stride says. */
    *stride = height <= 1 ? rowBytes : s[0];
    return 0;
}

static int hasShape(const Py_buffer *b, int32_t width, int32_t height)
{
    /* Widened before multiplying: 40000 x 20000 pixels take 3,200,000,000 bytes, more than an
       int32_t holds. */
    const Py_ssize_t w = width, h = height;
    switch (b->ndim) {
    case 3:
        return b->shape[0] == h && b->shape[1] == w && b->shape[2] == 4;
    case 2:
        return b->shape[0] == h && b->shape[1] == w * 4;
    case 1:
        return b->shape[0] == h * w * 4;
    case 0:
        return b->len == h * w * 4;
    default:
        return 0;
    }
}

int pictureView_acquire(PictureView *view, PyObject *obj, int32_t width, int32_t height,
                        int flags, const char *name)
{
    Py_buffer *b = &view->buffer;
    /* Cleared first, so that pictureView_release does nothing after any failure below. */
    view->held = 0;
    if (getBuffer(obj, flags & PICTURE_WRITABLE, name, b) < 0)
        return -1;
    if (b->itemsize != 1 || !isByteFormat(b->format)) {
        PyErr_Format(PyExc_TypeError,
                     "%s: pixels are unsigned bytes (uint8, format 'B'), not items of format '%s' "
                     "and %zd bytes",
                     name, b->format ? b->format : "B", b->itemsize);
        goto fail;
    }
    if (b->ndim > 3 || !hasShape(b, width, height)) {
        /* If the tuple cannot be made, the exception from that failure is the one the caller sees. */
        PyObject *shape = shapeText(b);
        if (shape != NULL) {
            PyErr_Format(PyExc_ValueError,
                         "%s: expected %d x %d pixels of 4 bytes, shape (%d, %d, 4), (%d, %d) or "
                         "(%zd,); got shape %R",
                         name, (int)width, (int)height, (int)height, (int)width, (int)height,
                         (int)width * 4, (Py_ssize_t)width * height * 4, shape);
            Py_DECREF(shape);
        }
        goto fail;
    }
    Py_ssize_t stride;
    if (rowStride(b, width, height, name, &stride) < 0)
        goto fail;
    /* Packed rows can exceed the range too: a width of 600,000,000 gives 2,400,000,000 bytes. */
    if (stride < INT32_MIN || stride > INT32_MAX) {
        PyErr_Format(PyExc_ValueError, "%s: the row stride %zd does not fit in 32 bits", name, stride);
        goto fail;
    }
    /* In C the remainder takes the sign of the stride, -6 % 4 being -2, so the test is against
       zero and covers negative strides too. */
    if ((flags & PICTURE_WHOLE_PIXEL_ROWS) && stride % 4 != 0) {
        PyErr_Format(PyExc_ValueError,
                     "%s: the row stride, %zd bytes, must be a multiple of 4: the library steps "
                     "the rows of input 0 in whole pixels",
                     name, stride);
        goto fail;
    }
    /* buf addresses the item at index 0 in each dimension, so for rows stored bottom up it is
       already the top row and needs no adjustment. */
    view->top = (uint8_t *)b->buf;
    view->stride = (int32_t)stride;
    view->held = 1;
    return 0;

/* Reached only with the buffer held and an exception set. */
fail:
    PyBuffer_Release(b);
    return -1;
}

int pictureView_size(PyObject *obj, const char *name, int32_t *width, int32_t *height)
{
    Py_buffer b;
    if (getBuffer(obj, 0, name, &b) < 0)
        return -1;
    /* ndim is tested first because shape[2] exists only with three dimensions; the upper bounds
       keep the casts below exact. */
    const int sized = b.ndim == 3 && b.shape[2] == 4 && b.shape[0] <= INT32_MAX && b.shape[1] <= INT32_MAX;
    if (sized) {
        *height = (int32_t)b.shape[0];
        *width = (int32_t)b.shape[1];
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s: the size is taken from a picture of shape (height, width, 4); for "
                     "other buffers use Curtain(width, height, duration)",
                     name);
    }
    PyBuffer_Release(&b);
    return sized ? 0 : -1;
}

/* Clears held before giving the buffer back, so a repeated call does nothing. The view must have
   been through pictureView_acquire, or have held set to 0, beforehand. */
void pictureView_release(PictureView *view)
{
    if (view->held) {
        view->held = 0;
        PyBuffer_Release(&view->buffer);
    }
}
