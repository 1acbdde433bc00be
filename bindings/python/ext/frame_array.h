/* The arrays that frames are returned in when the caller gives none. */
#ifndef LORVANTESSIMA_PYTHON_FRAME_ARRAY_H
#define LORVANTESSIMA_PYTHON_FRAME_ARRAY_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

/* A new, writable buffer for a frame of height x width pixels: a NumPy
 * array of shape (height, width, 4) and dtype uint8 where NumPy can be
 * imported, else a bytearray. NULL with an exception set on failure. */
PyObject *frameArray_new(int32_t width, int32_t height);

/* What the caller receives for a buffer from frameArray_new, filled: the
 * array itself, or a memoryview of shape (height, width, 4) over the
 * bytearray (flat where the frame has no pixels, which a memoryview cannot
 * shape). Steals the reference to `target`. */
PyObject *frameArray_result(PyObject *target, int32_t width, int32_t height);

#endif
