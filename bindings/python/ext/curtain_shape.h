/* The shaping keywords (easing=, closing=, down=) read into the shared
 * lorvantessima_shape, and the library's time for a frame's t. */
#ifndef LORVANTESSIMA_PYTHON_CURTAIN_SHAPE_H
#define LORVANTESSIMA_PYTHON_CURTAIN_SHAPE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "lorvantessima_shape.h"

/* The keywords' values, each NULL where not given: `easing` a str
 * (default "linear"), `closing` and `down` bools (default False). Returns
 * -1 with a TypeError for another type, a ValueError naming the curves for
 * an unknown easing name. */
int curtainShape_read(PyObject *easing, PyObject *closing, PyObject *down, lorvantessima_shape *shape);

/* Whether any option differs from the library's own motion (linear,
 * opening, across). */
int curtainShape_isShaped(const lorvantessima_shape *shape);

/* The time handed to the library for the frame at the transition's time
 * t: t itself for the unshaped motion, so that its frames are the
 * library's for t exactly; otherwise lorvantessima_shaped_time of the
 * progress t / duration. */
double curtainShape_libraryTime(const lorvantessima_shape *shape, double t, double duration);

/* ", ease-in, closing, down" for the repr: the options that differ from
 * the defaults, each after a comma; "" for none. */
void curtainShape_describe(const lorvantessima_shape *shape, char *text, size_t size);

#endif
