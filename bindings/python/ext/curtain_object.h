/* lorvantessima.Curtain: one library instance, its two pictures held. */
#ifndef LORVANTESSIMA_PYTHON_CURTAIN_OBJECT_H
#define LORVANTESSIMA_PYTHON_CURTAIN_OBJECT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

extern PyTypeObject CurtainType;

/* lorvantessima.LibraryError, set up by the module: a failed entry point,
 * with the library's own message. */
extern PyObject *LibraryError;

/* lorvantessima.curtain(a, b, t, duration=1.0, out=None). */
PyObject *curtain_oneCall(PyObject *module, PyObject *args, PyObject *kwargs);

#endif
