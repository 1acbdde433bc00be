/*
 * Reads the shaping keywords from Python objects into a plain C struct, which the other functions
 * then only look at. curtainShape_read does the type and value checks and sets the exceptions, so
 * it must have succeeded before the struct is used further.
 */
#include "curtain_shape.h"

#include <string.h>

#define EASING_NAMES "'linear', 'ease-in', 'ease-out', 'ease-in-out'"

/* closing= and down= take True or False alone: a 1 or a "yes" is more
 * likely a mistake than a wish. */
static int readSwitch(PyObject *value, const char *name, int *on)
{
    /* NULL, a keyword not given, passes this check and then compares unequal to Py_True, so it
       reads as 0. */
    if (value != NULL && !PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "lorvantessima: %s must be True or False, not %.100s", name,
                     Py_TYPE(value)->tp_name);
        return -1;
    }
    *on = value == Py_True;
    return 0;
}

int curtainShape_read(PyObject *easing, PyObject *closing, PyObject *down, lorvantessima_shape *shape)
{
    /* Set before any check, so that a missing easing leaves the linear curve. After a failure the
       struct may be partly filled: a bad down= is found once closing has been stored. */
    shape->easing = LORVANTESSIMA_LINEAR;
    if (readSwitch(closing, "closing", &shape->closing) < 0 || readSwitch(down, "down", &shape->down) < 0)
        return -1;
    if (easing == NULL)
        return 0;
    if (!PyUnicode_Check(easing)) {
        PyErr_Format(PyExc_TypeError,
                     "lorvantessima: easing must be a str, one of " EASING_NAMES ", not %.100s",
                     Py_TYPE(easing)->tp_name);
        return -1;
    }
    Py_ssize_t length;
    /* The UTF-8 text belongs to the str object: it is not freed here and lasts as long as easing
       does. */
    const char *name = PyUnicode_AsUTF8AndSize(easing, &length);
    if (name == NULL)
        return -1;
    /* A name with a NUL inside would match its first part. */
    const int curve = (size_t)length == strlen(name) ? lorvantessima_easing_named(name) : -1;
    /* An embedded NUL and an unknown name both end here. */
    if (curve < 0) {
        PyErr_Format(PyExc_ValueError, "lorvantessima: easing must be one of " EASING_NAMES ", not %R", easing);
        return -1;
    }
    shape->easing = (lorvantessima_easing)curve;
    return 0;
}

int curtainShape_isShaped(const lorvantessima_shape *shape)
{
    return shape->easing != LORVANTESSIMA_LINEAR || shape->closing || shape->down;
}

double curtainShape_libraryTime(const lorvantessima_shape *shape, double t, double duration)
{
    return lorvantessima_library_time(shape, t, duration);
}

void curtainShape_describe(const lorvantessima_shape *shape, char *text, size_t size)
{
    PyOS_snprintf(text, size, "%s%s%s%s",
                  shape->easing != LORVANTESSIMA_LINEAR ? ", " : "",
                  shape->easing != LORVANTESSIMA_LINEAR ? lorvantessima_easing_name(shape->easing) : "",
                  shape->closing ? ", closing" : "", shape->down ? ", down" : "");
}
