#include "frame_array.h"

/* numpy.empty and numpy.uint8, looked up on the first frame: NumPy is a
 * recommendation, not a dependency, and importing it costs the import of
 * this module nothing until a frame is asked for. */
static int numpyLookedUp;
static PyObject *numpyEmpty, *numpyUint8;

static int lookUpNumpy(void)
{
    if (numpyLookedUp)
        return 0;
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (numpy == NULL) {
        if (!PyErr_ExceptionMatches(PyExc_ImportError))
            return -1;
        PyErr_Clear();
        numpyLookedUp = 1;
        return 0;
    }
    numpyEmpty = PyObject_GetAttrString(numpy, "empty");
    numpyUint8 = numpyEmpty ? PyObject_GetAttrString(numpy, "uint8") : NULL;
    Py_DECREF(numpy);
    if (numpyUint8 == NULL) {
        Py_CLEAR(numpyEmpty);
        return -1;
    }
    numpyLookedUp = 1;
    return 0;
}

PyObject *frameArray_new(int32_t width, int32_t height)
{
    if (lookUpNumpy() < 0)
        return NULL;
    if (numpyEmpty == NULL)
        return PyByteArray_FromStringAndSize(NULL, (Py_ssize_t)width * height * 4);
    PyObject *args = Py_BuildValue("((iii)O)", (int)height, (int)width, 4, numpyUint8);
    if (args == NULL)
        return NULL;
    PyObject *array = PyObject_Call(numpyEmpty, args, NULL);
    Py_DECREF(args);
    return array;
}

PyObject *frameArray_result(PyObject *target, int32_t width, int32_t height)
{
    if (!PyByteArray_Check(target))
        return target;
    PyObject *flat = PyMemoryView_FromObject(target);
    Py_DECREF(target);
    if (flat == NULL || width == 0 || height == 0)
        return flat;
    PyObject *shaped = PyObject_CallMethod(flat, "cast", "s(iii)", "B", (int)height, (int)width, 4);
    Py_DECREF(flat);
    return shaped;
}
