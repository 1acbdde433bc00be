/* The extension module lorvantessima._curtain: the Curtain type, the
 * one-call curtain() and LibraryError, over the library's public entry
 * points. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "curtain_object.h"

PyDoc_STRVAR(curtain_doc,
"curtain(a, b, t, duration=1.0, out=None, *, easing='linear', closing=False, down=False)\n"
"--\n"
"\n"
"The frame at time t of the curtain transition from a to b, in one call:\n"
"a Curtain of a's size (a must have shape (height, width, 4)) and shape,\n"
"its pictures set, one frame, closed. Returns a new array, or out filled.\n"
"t, duration and the shaping keywords mean what they mean to Curtain and\n"
"Curtain.frame (linear, t goes to the library as it is, closing\n"
"duration - t; another curve, the library's time is\n"
"duration * f(t / duration), closing duration minus that). For many\n"
"frames of the same pictures, a Curtain saves the set-up.");

/* A function taking keywords has another signature than PyCFunction; casting by way of void
   (*)(void) avoids compiler warnings about mismatched function types. The NULL entry ends the
   table. */
static PyMethodDef module_methods[] = {
    {"curtain", (PyCFunction)(void (*)(void))curtain_oneCall, METH_VARARGS | METH_KEYWORDS, curtain_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(module_doc, "The lorvantessima curtain transition over buffers of 4-byte pixels.");

/* An m_size of -1 says that the module keeps its state in C globals, such as LibraryError, and so
   does not support sub-interpreters. */
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "lorvantessima._curtain",
    .m_doc = module_doc,
    .m_size = -1,
    .m_methods = module_methods,
};

PyMODINIT_FUNC PyInit__curtain(void)
{
    /* Fills in the slots the type inherits, which must happen before Python code can use it. */
    if (PyType_Ready(&CurtainType) < 0)
        return NULL;
    PyObject *module = PyModule_Create(&module_def);
    if (module == NULL)
        return NULL;
    /* The global keeps this reference for itself, because PyModule_AddObjectRef takes a new one.
       The exception therefore stays usable from C even if its module attribute is deleted. */
    LibraryError = PyErr_NewExceptionWithDoc(
        "lorvantessima.LibraryError",
        "A call into the library failed; the message is the library's own error text.",
        PyExc_RuntimeError, NULL);
    /* The chain stops at the first failure with its exception still set, and a NULL LibraryError
       is not passed on. */
    if (LibraryError == NULL || PyModule_AddObjectRef(module, "LibraryError", LibraryError) < 0
        || PyModule_AddObjectRef(module, "Curtain", (PyObject *)&CurtainType) < 0
        || PyModule_AddStringConstant(module, "__version__", LORVANTESSIMA_PYTHON_VERSION) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
