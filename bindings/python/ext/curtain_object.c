#include "curtain_object.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "lorvantessima.h"

#include "frame_array.h"
#include "picture_view.h"

PyObject *LibraryError;

typedef struct {
    PyObject_HEAD
    InfoStore *filter; /* NULL once closed */
    int32_t width, height;
    double duration;
    /* The registered pictures: the library keeps only their addresses, so
     * their buffers stay held (their exporters cannot resize or free them)
     * until they are replaced or the instance is closed. */
    PictureView pictures[2];
    /* A thread is inside a call that has let go of the GIL. The library
     * allows one thread at a time in an instance; the flag is read and set
     * under the GIL, so a second thread sees it and is refused. */
    int busy;
} CurtainObject;

static const char kBusyMessage[] =
    "lorvantessima: this Curtain is in use by another thread; an instance is entered by one "
    "thread at a time (give each thread a Curtain of its own)";

static PyObject *raiseLibraryError(const char *message)
{
    PyErr_SetString(LibraryError, message);
    return NULL;
}

/* Refuses a closed instance or one another thread is in. */
static int enter(CurtainObject *self)
{
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, kBusyMessage);
        return -1;
    }
    if (self->filter == NULL) {
        PyErr_SetString(PyExc_ValueError, "lorvantessima: the Curtain is closed");
        return -1;
    }
    return 0;
}

static void releaseAll(CurtainObject *self)
{
    pictureView_release(&self->pictures[0]);
    pictureView_release(&self->pictures[1]);
    if (self->filter != NULL) {
        mfilter_releaseInfoStore(self->filter);
        self->filter = NULL;
    }
}

static int setParamInt(InfoStore *filter, const char *name, int32_t value)
{
    char text[16];
    PyOS_snprintf(text, sizeof text, "%d", (int)value);
    return mfilter_setParam(filter, name, text);
}

/* The duration goes to the library as text: the shortest text that reads
 * back as the same double ("r"), so that frames are those of exactly this
 * duration. */
static int setParamDouble(InfoStore *filter, const char *name, double value)
{
    char *text = PyOS_double_to_string(value, 'r', 0, 0, NULL);
    if (text == NULL)
        return -1;
    mfilter_setParam(filter, name, text);
    PyMem_Free(text);
    return 0;
}

static PyObject *Curtain_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"width", "height", "duration", NULL};
    int width, height;
    double duration = 1.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|d:Curtain", keywords, &width, &height,
                                     &duration))
        return NULL;
    if (width < 0 || height < 0) {
        PyErr_Format(PyExc_ValueError, "lorvantessima: width and height must be 0 or more, not %d x %d",
                     width, height);
        return NULL;
    }
    if (!isfinite(duration)) {
        PyErr_SetString(PyExc_ValueError, "lorvantessima: the duration must be a finite number");
        return NULL;
    }

    CurtainObject *self = (CurtainObject *)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->width = width;
    self->height = height;
    self->duration = duration;
    mfilter_initInfoStore(&self->filter);
    if (self->filter == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    setParamInt(self->filter, "width", width);
    setParamInt(self->filter, "height", height);
    if (setParamDouble(self->filter, "duration", duration) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    if (mfilter_open(self->filter) != MFILTER_OK) {
        raiseLibraryError(mfilter_getLastError(self->filter));
        Py_DECREF(self);
        return NULL;
    }
    return (PyObject *)self;
}

static int Curtain_traverse(CurtainObject *self, visitproc visit, void *arg)
{
    for (int i = 0; i < 2; ++i)
        if (self->pictures[i].held)
            Py_VISIT(self->pictures[i].buffer.obj);
    return 0;
}

/* Breaks a cycle through a picture that refers back to its Curtain. Never
 * runs while a frame is composed: the composing call holds a reference. */
static int Curtain_clear(CurtainObject *self)
{
    releaseAll(self);
    return 0;
}

static void Curtain_dealloc(CurtainObject *self)
{
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    releaseAll(self);
    type->tp_free((PyObject *)self);
}

/* Registers both pictures: both are checked before either replaces the
 * registration in force. */
static PyObject *setPictures(CurtainObject *self, PyObject *a, PyObject *b)
{
    if (enter(self) < 0)
        return NULL;
    PictureView fresh[2];
    if (pictureView_acquire(&fresh[0], a, self->width, self->height, PICTURE_WHOLE_PIXEL_ROWS, "a") < 0)
        return NULL;
    if (pictureView_acquire(&fresh[1], b, self->width, self->height, 0, "b") < 0) {
        pictureView_release(&fresh[0]);
        return NULL;
    }
    for (int i = 0; i < 2; ++i) {
        if (mfilter_setInputImage(self->filter, i, 0, 0, self->width, self->height, fresh[i].top,
                                  fresh[i].stride) != MFILTER_OK) {
            /* The library keeps what it had for this index (and kept the
             * one before, if that succeeded). */
            for (int j = i; j < 2; ++j)
                pictureView_release(&fresh[j]);
            return raiseLibraryError(mfilter_getLastError(self->filter));
        }
        pictureView_release(&self->pictures[i]);
        self->pictures[i] = fresh[i];
    }
    Py_RETURN_NONE;
}

static PyObject *Curtain_set_pictures(CurtainObject *self, PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"a", "b", NULL};
    PyObject *a, *b;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:set_pictures", keywords, &a, &b))
        return NULL;
    return setPictures(self, a, b);
}

static void copyFrame(const uint8_t *frame, int32_t frameStride, const PictureView *out,
                      int32_t height)
{
    const size_t rowBytes = (size_t)frameStride;
    if (out->stride == frameStride) {
        memcpy(out->top, frame, rowBytes * (size_t)height);
        return;
    }
    for (int32_t y = 0; y < height; ++y)
        memcpy(out->top + (ptrdiff_t)y * out->stride, frame + (size_t)y * rowBytes, rowBytes);
}

/* Composes the frame for `time` into `out`; `target` is the object that is
 * returned, or NULL for a new array. */
static PyObject *composeInto(CurtainObject *self, double time, PyObject *target)
{
    if (enter(self) < 0)
        return NULL;
    const int fresh = target == NULL;
    if (fresh && (target = frameArray_new(self->width, self->height)) == NULL)
        return NULL;
    PictureView out;
    if (pictureView_acquire(&out, target, self->width, self->height, PICTURE_WRITABLE, "out") < 0) {
        if (fresh)
            Py_DECREF(target);
        return NULL;
    }

    int32_t status;
    char message[512] = "";
    self->busy = 1;
    Py_BEGIN_ALLOW_THREADS
    const uint8_t *frame = NULL;
    int32_t frameStride = 0;
    status = mfilter_beginReadFrame(self->filter, time, &frame, &frameStride);
    if (status == MFILTER_OK) {
        copyFrame(frame, frameStride, &out, self->height);
        mfilter_endReadFrame(self->filter);
        mfilter_nextFrame(self->filter);
    } else {
        /* Read while this thread still holds the instance. */
        PyOS_snprintf(message, sizeof message, "%s", mfilter_getLastError(self->filter));
    }
    Py_END_ALLOW_THREADS
    self->busy = 0;

    pictureView_release(&out);
    if (status != MFILTER_OK) {
        if (fresh)
            Py_DECREF(target);
        return raiseLibraryError(message);
    }
    if (fresh)
        return frameArray_result(target, self->width, self->height);
    Py_INCREF(target);
    return target;
}

static PyObject *Curtain_frame(CurtainObject *self, PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"t", "out", NULL};
    double time;
    PyObject *out = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|O:frame", keywords, &time, &out))
        return NULL;
    return composeInto(self, time, out == Py_None ? NULL : out);
}

static PyObject *Curtain_close(CurtainObject *self, PyObject *Py_UNUSED(ignored))
{
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, kBusyMessage);
        return NULL;
    }
    releaseAll(self);
    Py_RETURN_NONE;
}

static PyObject *Curtain_enter(CurtainObject *self, PyObject *Py_UNUSED(ignored))
{
    if (enter(self) < 0)
        return NULL;
    Py_INCREF(self);
    return (PyObject *)self;
}

static PyObject *Curtain_exit(CurtainObject *self, PyObject *Py_UNUSED(args))
{
    return Curtain_close(self, NULL);
}

static PyObject *Curtain_get_width(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyLong_FromLong(self->width);
}

static PyObject *Curtain_get_height(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyLong_FromLong(self->height);
}

static PyObject *Curtain_get_duration(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyFloat_FromDouble(self->duration);
}

static PyObject *Curtain_get_closed(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyBool_FromLong(self->filter == NULL);
}

static PyObject *Curtain_repr(CurtainObject *self)
{
    char *duration = PyOS_double_to_string(self->duration, 'r', 0, 0, NULL);
    if (duration == NULL)
        return NULL;
    PyObject *text = PyUnicode_FromFormat("<lorvantessima.Curtain %d x %d, duration %s%s>",
                                          (int)self->width, (int)self->height, duration,
                                          self->filter == NULL ? ", closed" : "");
    PyMem_Free(duration);
    return text;
}

PyDoc_STRVAR(Curtain_doc,
"Curtain(width, height, duration=1.0)\n"
"--\n"
"\n"
"One curtain transition of width x height pixels: a library instance,\n"
"opened, with its frame buffer.\n"
"\n"
"Pictures and frames are 4-byte pixels, rows from top to bottom. Bytes 0\n"
"to 2 of a pixel are colour channels treated alike (RGB or BGR, as you\n"
"give them); byte 3 of every frame pixel is picture b's.\n"
"\n"
"Only the ratio t / duration matters; duration may be in any unit.\n"
"Raises ValueError for a negative size or a duration that is not finite,\n"
"LibraryError (with the library's message) when the library refuses the\n"
"size, as when width x 4 does not fit a 32-bit stride.\n"
"\n"
"One thread at a time: a call entering an instance that another thread\n"
"is composing in raises RuntimeError. Separate instances run in parallel\n"
"(frames are composed without the GIL).");

PyDoc_STRVAR(set_pictures_doc,
"set_pictures(a, b)\n"
"--\n"
"\n"
"Registers a (the curtains, input 0) and b (the background, input 1).\n"
"\n"
"Each is a buffer of height x width pixels of 4 unsigned bytes, pixels\n"
"side by side within a row: a uint8 array of shape (height, width, 4) with\n"
"any row stride (padded rows, rows reversed with [::-1]), or of shape\n"
"(height, width * 4), or contiguous bytes, bytearray or memoryview of\n"
"height x width x 4 bytes. a's row stride must be a multiple of 4 (the\n"
"library steps input 0's rows in whole pixels); b's may be any. Both are checked before either replaces the\n"
"pictures in force (TypeError, ValueError).\n"
"\n"
"Nothing is copied: the library keeps the address and row stride and\n"
"reads the pixels while frame() runs. The Curtain holds each buffer (its\n"
"exporter cannot resize or free it) until set_pictures is called again\n"
"or the Curtain is closed. The pixels must stay unchanged while a frame\n"
"is composed; changes made between frames show in the next frame.");

PyDoc_STRVAR(frame_doc,
"frame(t, out=None)\n"
"--\n"
"\n"
"Composes the frame at time t and returns it: a new uint8 NumPy array of\n"
"shape (height, width, 4), or, without NumPy, a memoryview of that shape;\n"
"with out=, writes into that writable buffer (same layouts as the\n"
"pictures, any row stride) and returns it, allocating nothing.\n"
"\n"
"t / duration below 0 (or NaN) gives the frame of time 0, above 1 gives\n"
"picture b. The GIL is released while the frame is composed and copied.\n"
"Raises LibraryError with the library's message when it composes\n"
"nothing (\"input picture has not been set\" before set_pictures),\n"
"RuntimeError when another thread is in this Curtain.");

PyDoc_STRVAR(close_doc,
"close()\n"
"--\n"
"\n"
"Releases the library instance and the pictures' buffers. Later calls\n"
"raise ValueError; closing again does nothing. A Curtain is a context\n"
"manager that closes itself.");

static PyMethodDef Curtain_methods[] = {
    {"set_pictures", (PyCFunction)(void (*)(void))Curtain_set_pictures, METH_VARARGS | METH_KEYWORDS,
     set_pictures_doc},
    {"frame", (PyCFunction)(void (*)(void))Curtain_frame, METH_VARARGS | METH_KEYWORDS, frame_doc},
    {"close", (PyCFunction)Curtain_close, METH_NOARGS, close_doc},
    {"__enter__", (PyCFunction)Curtain_enter, METH_NOARGS, NULL},
    {"__exit__", (PyCFunction)Curtain_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef Curtain_getset[] = {
    {"width", (getter)Curtain_get_width, NULL, "Width in pixels.", NULL},
    {"height", (getter)Curtain_get_height, NULL, "Height in pixels.", NULL},
    {"duration", (getter)Curtain_get_duration, NULL, "The transition's length, in the unit of t.", NULL},
    {"closed", (getter)Curtain_get_closed, NULL, "Whether close() has been called.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyTypeObject CurtainType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "lorvantessima.Curtain",
    .tp_basicsize = sizeof(CurtainObject),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = Curtain_doc,
    .tp_new = Curtain_new,
    .tp_dealloc = (destructor)Curtain_dealloc,
    .tp_traverse = (traverseproc)Curtain_traverse,
    .tp_clear = (inquiry)Curtain_clear,
    .tp_repr = (reprfunc)Curtain_repr,
    .tp_methods = Curtain_methods,
    .tp_getset = Curtain_getset,
};

PyObject *curtain_oneCall(PyObject *Py_UNUSED(module), PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"a", "b", "t", "duration", "out", NULL};
    PyObject *a, *b, *out = Py_None;
    double time, duration = 1.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOd|dO:curtain", keywords, &a, &b, &time,
                                     &duration, &out))
        return NULL;
    int32_t width, height;
    if (pictureView_size(a, "a", &width, &height) < 0)
        return NULL;
    PyObject *sizeArgs = Py_BuildValue("(iid)", (int)width, (int)height, duration);
    if (sizeArgs == NULL)
        return NULL;
    CurtainObject *curtain = (CurtainObject *)Curtain_new(&CurtainType, sizeArgs, NULL);
    Py_DECREF(sizeArgs);
    if (curtain == NULL)
        return NULL;
    PyObject *result = setPictures(curtain, a, b);
    if (result != NULL) {
        Py_DECREF(result);
        result = composeInto(curtain, time, out == Py_None ? NULL : out);
    }
    releaseAll(curtain);
    Py_DECREF(curtain);
    return result;
}
