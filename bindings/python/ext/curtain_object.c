/*
 * Implements the Python Curtain type over one library instance, and the one-call function that
 * builds a temporary Curtain for a single frame. makeCurtain validates the size and duration,
 * passes them to the library as text and opens the instance; setPictures then registers the two
 * pictures' buffers, and composeInto asks the library for a frame and copies or transposes it into
 * an array or the caller's buffer. The library always works on curtains parting left and right
 * from input 0 over input 1: closing swaps which picture is which input, and down swaps width with
 * height and works on transposed copies. Composing runs without the GIL, so a busy flag guards the
 * instance, and a NULL filter marks it closed. releaseAll is the shared teardown for close,
 * garbage collection, deallocation and the one-call path.
 */
#include "curtain_object.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "lorvantessima.h"

#include "curtain_shape.h"
#include "frame_array.h"
#include "picture_view.h"
#include "turned_pictures.h"

/* Static storage starts as NULL, so the module must set this before anything can reach
   raiseLibraryError. */
PyObject *LibraryError;

/* Instances come zero-filled from tp_alloc, and that state already means closed, not busy and
   holding no pictures. The teardown relies on this when makeCurtain gives up halfway. */
typedef struct {
    PyObject_HEAD
    InfoStore *filter; /* NULL once closed */
    /* The pictures' size as Python sees it, never swapped for down; use instanceWidth and
       instanceHeight for whatever is told to the library. */
    int32_t width, height;
    /* Kept beside the library's own text copy because composeInto needs it to map t, and the
       getter and repr to show it. */
    double duration;
    lorvantessima_shape shape;
    /* Pictures a and b, in that order whatever input of the library each
     * is: the library keeps only the addresses it is given, so their
     * buffers stay held (their exporters cannot resize or free them) until
     * they are replaced or the instance is closed. */
    PictureView pictures[2];
    /* Down only: the library's inputs, the pictures transposed at each
     * frame. */
    TurnedPictures turned;
    /* A thread is inside a call that has let go of the GIL. The library
     * allows one thread at a time in an instance; the flag is read and set
     * under the GIL, so a second thread sees it and is refused. */
    int busy;
} CurtainObject;

static const char kBusyMessage[] =
    "lorvantessima: this Curtain is in use by another thread; an instance is entered by one "
    "thread at a time (give each thread a Curtain of its own)";

/* Returns NULL so that a caller with nothing to clean up can return the call itself. */
static PyObject *raiseLibraryError(const char *message)
{
    PyErr_SetString(LibraryError, message);
    return NULL;
}

/* Refuses a closed instance or one another thread is in. */
static int enter(CurtainObject *self)
{
    /* This only checks and takes nothing: composeInto is the one that sets busy, around the
       stretch it runs without the GIL. Both failures leave a Python exception set, so callers just
       return NULL. */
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

/* Can run on a half-built instance, on a closed one, and twice in a row, as when close is followed
   by deallocation. It therefore counts on the release helpers accepting views and buffers that are
   zeroed or already released. Setting filter to NULL prevents a second release and is also what
   makes the instance count as closed. */
static void releaseAll(CurtainObject *self)
{
    pictureView_release(&self->pictures[0]);
    pictureView_release(&self->pictures[1]);
    if (self->filter != NULL) {
        mfilter_releaseInfoStore(self->filter);
        self->filter = NULL;
    }
    turnedPictures_free(&self->turned);
}

/* Which picture, 0 for a and 1 for b, is the library's input `input`:
 * closing, b is the curtains and a behind them. */
static int pictureOfInput(const CurtainObject *self, int input)
{
    /* Closing, input 0 gives 1 (b) and input 1 gives 0 (a). The mapping is its own inverse, so it
       would serve equally to find the input of a picture. */
    return self->shape.closing ? 1 - input : input;
}

/* The library instance's size: down, the pictures' transposed one. */
static int32_t instanceWidth(const CurtainObject *self)
{
    return self->shape.down ? self->height : self->width;
}

static int32_t instanceHeight(const CurtainObject *self)
{
    return self->shape.down ? self->width : self->height;
}

static int setParamInt(InfoStore *filter, const char *name, int32_t value)
{
    /* The longest 32-bit value, -2147483648, takes 11 characters and the terminator, so 16 bytes
       are enough. */
    char text[16];
    PyOS_snprintf(text, sizeof text, "%d", (int)value);
    return mfilter_setParam(filter, name, text);
}

/* The duration goes to the library as text: the shortest text that reads
 * back as the same double ("r"), so that frames are those of exactly this
 * duration. */
static int setParamDouble(InfoStore *filter, const char *name, double value)
{
    /* The text uses a point whatever the locale, and carries no forced decimals: 1.0 becomes "1"
       and 0.1 becomes "0.1". It is allocated by Python and must go back through PyMem_Free; on
       failure MemoryError is already set. */
    char *text = PyOS_double_to_string(value, 'r', 0, 0, NULL);
    if (text == NULL)
        return -1;
    mfilter_setParam(filter, name, text);
    PyMem_Free(text);
    return 0;
}

/* Shared by the constructor and curtain_oneCall. The arguments are checked before anything is
   allocated; after that, each failure drops the one reference, and deallocation frees whatever had
   been set up by then. */
static PyObject *makeCurtain(PyTypeObject *type, int width, int height, double duration,
                              const lorvantessima_shape *shape)
{
    /* Zero is let through here, leaving an empty size for the library to accept or refuse at
       mfilter_open. */
    if (width < 0 || height < 0) {
        PyErr_Format(PyExc_ValueError, "lorvantessima: width and height must be 0 or more, not %d x %d",
                     width, height);
        return NULL;
    }
    /* Infinity and NaN are stopped here, before they could become text for the library; zero and
       negative durations pass. */
    if (!isfinite(duration)) {
        PyErr_SetString(PyExc_ValueError, "lorvantessima: the duration must be a finite number");
        return NULL;
    }
    /* Down, the library's instance is height x width and refuses a height
     * x 4 beyond its 32-bit stride; the pictures' rows and out's, width x
     * 4 bytes, are transposed with 32-bit strides too. */
    if (shape->down && width > INT32_MAX / 4) {
        /* INT32_MAX / 4 is 536870911. One pixel more makes a row of 2147483648 bytes, one past the
           largest 32-bit stride. */
        PyErr_Format(PyExc_ValueError,
                     "lorvantessima: down, width x 4 (%d x 4) must fit a 32-bit row stride", width);
        return NULL;
    }

    /* The allocation is zero-filled and already tracked by the garbage collector, so a collection
       may traverse the object before it is complete; with held still 0, Curtain_traverse then
       skips both pictures. */
    CurtainObject *self = (CurtainObject *)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->width = width;
    self->height = height;
    self->duration = duration;
    self->shape = *shape;
    mfilter_initInfoStore(&self->filter);
    if (self->filter == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    /* The parameters go in before mfilter_open. For pictures of 640 x 480 with down, the library
       is told width 480 and height 640. */
    setParamInt(self->filter, "width", instanceWidth(self));
    setParamInt(self->filter, "height", instanceHeight(self));
    if (setParamDouble(self->filter, "duration", duration) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    if (mfilter_open(self->filter) != MFILTER_OK) {
        /* The message is read and copied into the exception before Py_DECREF, which releases the
           library instance it is asked from. */
        raiseLibraryError(mfilter_getLastError(self->filter));
        Py_DECREF(self);
        return NULL;
    }
    /* The transposed copies exist only for down; otherwise turned stays zeroed and the library
       reads the callers' pixels directly. */
    if (shape->down && turnedPictures_make(&self->turned, width, height) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    return (PyObject *)self;
}

/* The shaping keywords, keyword-only after the leading arguments; their
 * types are checked by curtainShape_read, with messages that name them. */
#define SHAPE_FORMAT "$OOO"

static PyObject *Curtain_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
    /* The order must match both the format string and the addresses passed below. The three
       shaping objects stay NULL when omitted, which is how curtainShape_read can tell that a
       default is wanted. */
    static char *keywords[] = {"width", "height", "duration", "easing", "closing", "down", NULL};
    int width, height;
    double duration = 1.0;
    PyObject *easing = NULL, *closing = NULL, *down = NULL;
    lorvantessima_shape shape;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|d" SHAPE_FORMAT ":Curtain", keywords, &width, &height,
                                     &duration, &easing, &closing, &down)
        || curtainShape_read(easing, closing, down, &shape) < 0)
        return NULL;
    return makeCurtain(type, width, height, duration, &shape);
}

static int Curtain_traverse(CurtainObject *self, visitproc visit, void *arg)
{
    /* A held buffer owns a reference to its exporter, and reporting it lets the collector find
       cycles through a picture. The buffer of a view that is not held has no meaning, so it is not
       looked at. */
    for (int i = 0; i < 2; ++i)
        if (self->pictures[i].held)
            Py_VISIT(self->pictures[i].buffer.obj);
    return 0;
}

/* Breaks a cycle through a picture that refers back to its Curtain. Never
 * runs while a frame is composed: the composing call holds a reference. */
static int Curtain_clear(CurtainObject *self)
{
    /* The object may still be reachable from others in the cycle after this; it then behaves as
       closed, and enter refuses it. */
    releaseAll(self);
    return 0;
}

static void Curtain_dealloc(CurtainObject *self)
{
    /* Untracking comes first so that the collector cannot traverse an object whose buffers are
       being released. The type is static, so no reference to it is dropped after the memory is
       freed. */
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    releaseAll(self);
    type->tp_free((PyObject *)self);
}

/* The flags picture `which` (0 for a, 1 for b) is checked with: the
 * library's input 0, where it reads the picture itself, must have rows
 * whole pixels apart; the transposed copies of down always have. */
static int pictureFlags(const CurtainObject *self, int which)
{
    /* Across, exactly one picture gets the flag: a when opening, b when closing. Down, neither
       does. */
    return !self->shape.down && pictureOfInput(self, 0) == which ? PICTURE_WHOLE_PIXEL_ROWS : 0;
}

/* Registers both pictures: both are checked before either replaces the
 * registration in force. Down, the library's inputs are the transposed
 * copies, filled at each frame. */
static PyObject *setPictures(CurtainObject *self, PyObject *a, PyObject *b)
{
    /* Works in two stages: both buffers are acquired into local views, then handed over one input
       at a time. A failure in the first stage leaves the instance as it was. */
    if (enter(self) < 0)
        return NULL;
    /* Each fresh view owns its buffer until it is moved into self->pictures; kept[j] records that
       move, so the error path releases only the views still owned here. */
    PictureView fresh[2];
    int kept[2] = {0, 0};
    if (pictureView_acquire(&fresh[0], a, self->width, self->height, pictureFlags(self, 0), "a") < 0)
        return NULL;
    if (pictureView_acquire(&fresh[1], b, self->width, self->height, pictureFlags(self, 1), "b") < 0) {
        pictureView_release(&fresh[0]);
        return NULL;
    }
    /* The loop runs over the library's inputs, while fresh, kept and self->pictures are indexed by
       picture. Closing, the first pass registers b as input 0 and stores it in pictures[1]. */
    for (int input = 0; input < 2; ++input) {
        const int which = pictureOfInput(self, input);
        /* Down, the library gets the address of this Curtain's own copy, whose rows are height
           pixels long, and the caller's picture is only remembered for turnPictures to read at
           each frame. */
        const void *pixels = self->shape.down ? self->turned.pixels[input] : fresh[which].top;
        const int32_t stride = self->shape.down ? turnedPictures_stride(self->height) : fresh[which].stride;
        if (mfilter_setInputImage(self->filter, input, 0, 0, instanceWidth(self), instanceHeight(self), pixels,
                                  stride) != MFILTER_OK) {
            /* The library keeps what it had for this index (and kept the
             * one before, if that succeeded). */
            for (int j = 0; j < 2; ++j)
                if (!kept[j])
                    pictureView_release(&fresh[j]);
            return raiseLibraryError(mfilter_getLastError(self->filter));
        }
        /* The old buffer is let go only once the library has accepted the new address; releasing
           it earlier could leave the library pointing at memory its exporter may free. The struct
           assignment then moves ownership, so fresh[which] must not be released again. */
        pictureView_release(&self->pictures[which]);
        self->pictures[which] = fresh[which];
        kept[which] = 1;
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
    /* A whole frameStride is written to each row of out, so this counts on the library's rows
       being packed, width x 4 bytes with no padding that would run past the end of out's rows. */
    const size_t rowBytes = (size_t)frameStride;
    /* With equal strides the rows lie alike in both buffers and one copy does: 640 x 480 is 2560 x
       480 = 1228800 bytes. */
    if (out->stride == frameStride) {
        memcpy(out->top, frame, rowBytes * (size_t)height);
        return;
    }
    /* Handles padded and reversed outputs. For a reversed one with stride -2560, top is the row
       shown first and row 1 lies 2560 bytes before it. The product is taken as ptrdiff_t so that
       it can be negative and does not overflow 32 bits on large pictures. */
    for (int32_t y = 0; y < height; ++y)
        memcpy(out->top + (ptrdiff_t)y * out->stride, frame + (size_t)y * rowBytes, rowBytes);
}

/* Down: the pictures, as they are now, transposed into the library's
 * inputs. Before set_pictures nothing is registered, and the library
 * refuses the frame. */
static void turnPictures(CurtainObject *self)
{
    /* Runs without the GIL, so it must use no Python API; it reads the held views and writes only
       self->turned, which busy keeps to one thread. */
    for (int input = 0; input < 2; ++input) {
        const PictureView *picture = &self->pictures[pictureOfInput(self, input)];
        if (picture->held)
            turnedPictures_fill(&self->turned, input, picture->top, picture->stride, self->width, self->height);
    }
}

/* Composes the frame for the transition's time `t` into `out`; `target`
 * is the object that is returned, or NULL for a new array. */
static PyObject *composeInto(CurtainObject *self, double t, PyObject *target)
{
    /* Prepares the time and the output under the GIL, composes and copies without it, then turns
       the outcome into a result or an exception once it is back. */
    if (enter(self) < 0)
        return NULL;
    /* Easing and closing are applied here, as a change of time only. Closing with the linear
       curve, t = 0.5 of duration 2 goes to the library as 1.5. */
    const double time = curtainShape_libraryTime(&self->shape, t, self->duration);
    /* Remembers who owns target: a fresh one must be dropped on each failure path, while a
       caller's object is borrowed and must not be. */
    const int fresh = target == NULL;
    if (fresh && (target = frameArray_new(self->width, self->height)) == NULL)
        return NULL;
    PictureView out;
    /* A new array goes through the same view as a caller's buffer, so one copying path serves
       both. The view stays held while the GIL is released, which keeps the memory in place. */
    if (pictureView_acquire(&out, target, self->width, self->height, PICTURE_WRITABLE, "out") < 0) {
        if (fresh)
            Py_DECREF(target);
        return NULL;
    }

    int32_t status;
    /* An exception cannot be set without the GIL, so the library's text waits here until it is
       back; longer messages are cut to 511 characters. */
    char message[512] = "";
    /* Set before the GIL is released and cleared after it is taken again, so no other thread can
       see the instance as free while the library is working in it. */
    self->busy = 1;
    /* The macros open and close a block, and leaving it early would skip taking the GIL back. That
       is why status and message are declared outside it and failure is only recorded inside. */
    Py_BEGIN_ALLOW_THREADS
    const uint8_t *frame = NULL;
    int32_t frameStride = 0;
    if (self->shape.down)
        turnPictures(self);
    /* The time is already the library's own. Down, the inputs must have been refilled just above,
       because the library reads the transposed copies and not the callers' pictures. */
    status = mfilter_beginReadFrame(self->filter, time, &frame, &frameStride);
    if (status == MFILTER_OK) {
        if (self->shape.down)
            turnedPictures_turnBack(frame, frameStride, self->width, self->height, out.top, out.stride);
        else
            copyFrame(frame, frameStride, &out, self->height);
        /* The frame belongs to the library, so it is copied out before the read is ended. These
           two calls follow only a successful begin. */
        mfilter_endReadFrame(self->filter);
        mfilter_nextFrame(self->filter);
    } else {
        /* Read while this thread still holds the instance. */
        PyOS_snprintf(message, sizeof message, "%s", mfilter_getLastError(self->filter));
    }
    Py_END_ALLOW_THREADS
    self->busy = 0;

    /* Releasing a buffer touches its exporter, so it waits for the GIL; it is done on success and
       failure alike, before target is returned or dropped. */
    pictureView_release(&out);
    if (status != MFILTER_OK) {
        if (fresh)
            Py_DECREF(target);
        return raiseLibraryError(message);
    }
    /* A fresh target already carries the reference made for it, whereas a caller's object was only
       borrowed and needs one added to be returned. */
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
    /* None and an omitted out mean the same: NULL asks composeInto for a new array. */
    return composeInto(self, time, out == Py_None ? NULL : out);
}

static PyObject *Curtain_close(CurtainObject *self, PyObject *Py_UNUSED(ignored))
{
    /* Tests busy directly instead of calling enter, because enter would raise on a closed instance
       and closing twice must succeed. */
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, kBusyMessage);
        return NULL;
    }
    releaseAll(self);
    Py_RETURN_NONE;
}

static PyObject *Curtain_enter(CurtainObject *self, PyObject *Py_UNUSED(ignored))
{
    /* Entering a with block on a closed Curtain raises ValueError instead of failing later inside
       the block. */
    if (enter(self) < 0)
        return NULL;
    Py_INCREF(self);
    return (PyObject *)self;
}

static PyObject *Curtain_exit(CurtainObject *self, PyObject *Py_UNUSED(args))
{
    /* The exception details are ignored and None is returned, so an exception raised in the with
       block carries on after the Curtain is closed. */
    return Curtain_close(self, NULL);
}

/* This and the other getters skip enter, so they also answer on a closed instance or while another
   thread composes. The size, duration and shape are set once in makeCurtain and do not change
   afterwards. */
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

static PyObject *Curtain_get_easing(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyUnicode_FromString(lorvantessima_easing_name(self->shape.easing));
}

static PyObject *Curtain_get_closing(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyBool_FromLong(self->shape.closing);
}

static PyObject *Curtain_get_down(CurtainObject *self, void *Py_UNUSED(closure))
{
    return PyBool_FromLong(self->shape.down);
}

static PyObject *Curtain_get_closed(CurtainObject *self, void *Py_UNUSED(closure))
{
    /* filter is the only record of being closed; there is no separate flag to keep in step. */
    return PyBool_FromLong(self->filter == NULL);
}

static PyObject *Curtain_repr(CurtainObject *self)
{
    /* Uses the same shortest form as the library's parameter, so a duration of 1.0 is shown as 1.
       The text must outlive the formatting call and is freed after it. */
    char *duration = PyOS_double_to_string(self->duration, 'r', 0, 0, NULL);
    if (duration == NULL)
        return NULL;
    char shape[64];
    curtainShape_describe(&self->shape, shape, sizeof shape);
    PyObject *text = PyUnicode_FromFormat("<lorvantessima.Curtain %d x %d, duration %s%s%s>",
                                          (int)self->width, (int)self->height, duration, shape,
                                          self->filter == NULL ? ", closed" : "");
    PyMem_Free(duration);
    return text;
}

/* The first line up to the "--" is read by Python as the signature shown by help and inspect, so
   it must start with the type's name and be kept in step with Curtain_new; the methods' docstrings
   work the same way. */
PyDoc_STRVAR(Curtain_doc,
"Curtain(width, height, duration=1.0, *, easing='linear', closing=False, down=False)\n"
"--\n"
"\n"
"One curtain transition of width x height pixels: a library instance,\n"
"opened, with its frame buffer.\n"
"\n"
"Pictures and frames are 4-byte pixels, rows from top to bottom. Bytes 0\n"
"to 2 of a pixel are colour channels treated alike (RGB or BGR, as you\n"
"give them); byte 3 of every frame pixel is that of the picture behind\n"
"the curtains: b's, or a's when closing.\n"
"\n"
"The shape, keyword-only; the defaults are the library's own motion:\n"
"  easing   'linear', 'ease-in', 'ease-out' or 'ease-in-out': the curve\n"
"           from the progress t / duration to the curtains' opening.\n"
"  closing  False: a's curtains open over b; True: b arrives as curtains\n"
"           that close over a.\n"
"  down     False: a split at the centre column, the curtains parting to\n"
"           the left and right; True: at the centre row, parting upwards\n"
"           and downwards (the pictures are then copied, transposed, at\n"
"           each frame).\n"
"frame() gives the exact formula.\n"
"\n"
"Only the ratio t / duration matters; duration may be in any unit.\n"
"Raises ValueError for a negative size, a duration that is not finite or\n"
"an unknown easing name, TypeError for an easing that is not a str or a\n"
"closing or down that is not True or False, LibraryError (with the\n"
"library's message) when the library refuses the size, as when width x 4\n"
"(height x 4, down) does not fit a 32-bit stride.\n"
"\n"
"One thread at a time: a call entering an instance that another thread\n"
"is composing in raises RuntimeError. Separate instances run in parallel\n"
"(frames are composed without the GIL).");

PyDoc_STRVAR(set_pictures_doc,
"set_pictures(a, b)\n"
"--\n"
"\n"
"Registers a, the picture the transition leaves, and b, the one it\n"
"arrives at. Opening, a is the curtains (the library's input 0) over b\n"
"(input 1); closing, b is the curtains and a behind them.\n"
"\n"
"Each is a buffer of height x width pixels of 4 unsigned bytes, pixels\n"
"side by side within a row: a uint8 array of shape (height, width, 4) with\n"
"any row stride (padded rows, rows reversed with [::-1]), or of shape\n"
"(height, width * 4), or contiguous bytes, bytearray or memoryview of\n"
"height x width x 4 bytes. Across, the curtains' row stride must be a\n"
"multiple of 4 (the library steps input 0's rows in whole pixels): a's\n"
"when opening, b's when closing; the other's may be any, and down both\n"
"may be any. Both are checked before either replaces the pictures in\n"
"force (TypeError, ValueError).\n"
"\n"
"Nothing is copied here: across, the library keeps the address and row\n"
"stride and reads the pixels while frame() runs; down, frame() transposes\n"
"them into copies of the Curtain's own and the library reads those. The\n"
"Curtain holds each buffer (its exporter cannot resize or free it) until\n"
"set_pictures is called again or the Curtain is closed. The pixels must\n"
"stay unchanged while a frame is composed; changes made between frames\n"
"show in the next frame.");

PyDoc_STRVAR(frame_doc,
"frame(t, out=None)\n"
"--\n"
"\n"
"Composes the frame at the transition's time t (0 at its start, duration\n"
"at its end) and returns it: a new uint8 NumPy array of shape (height,\n"
"width, 4), or, without NumPy, a memoryview of that shape; with out=,\n"
"writes into that writable buffer (same layouts as the pictures, any row\n"
"stride) and returns it, allocating nothing.\n"
"\n"
"With easing 'linear' (the default), t goes to the library as it is\n"
"(T = t; closing, duration - t): t / duration below 0 (or NaN) gives the\n"
"frame of time 0, above 1 gives picture b.\n"
"\n"
"With another curve, the progress p = t / duration is clamped to [0, 1]\n"
"(NaN counts as 0) and the library's time is T = duration * f(p), each\n"
"operation one double rounded to nearest, in this order:\n"
"  ease-in      f(p) = (p * p) * p\n"
"  ease-out     q = 1 - p;  f(p) = 1 - ((q * q) * q)\n"
"  ease-in-out  p < 0.5: f(p) = ((4 * p) * p) * p\n"
"               else: q = 2 - (2 * p);  f(p) = 1 - (((q * q) * q) / 2)\n"
"The frame is the library's frame at time T of a (curtains) over b;\n"
"closing, at time duration - T of b (curtains) over a; down, that frame\n"
"composed by an instance of height x width from both pictures\n"
"transposed, and transposed back. These are lorvantessima_shape.h's\n"
"steps, the same in every host.\n"
"\n"
"The GIL is released while the frame is composed and copied. Raises\n"
"LibraryError with the library's message when it composes nothing\n"
"(\"input picture has not been set\" before set_pictures), RuntimeError\n"
"when another thread is in this Curtain.");

PyDoc_STRVAR(close_doc,
"close()\n"
"--\n"
"\n"
"Releases the library instance and the pictures' buffers. Later calls\n"
"raise ValueError; closing again does nothing. A Curtain is a context\n"
"manager that closes itself.");

/* Functions taking keywords have a third parameter that PyCFunction lacks, hence the cast through
   a plain function pointer; METH_KEYWORDS makes Python call them with all three arguments. */
static PyMethodDef Curtain_methods[] = {
    {"set_pictures", (PyCFunction)(void (*)(void))Curtain_set_pictures, METH_VARARGS | METH_KEYWORDS,
     set_pictures_doc},
    {"frame", (PyCFunction)(void (*)(void))Curtain_frame, METH_VARARGS | METH_KEYWORDS, frame_doc},
    {"close", (PyCFunction)Curtain_close, METH_NOARGS, close_doc},
    {"__enter__", (PyCFunction)Curtain_enter, METH_NOARGS, NULL},
    {"__exit__", (PyCFunction)Curtain_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

/* No entry has a setter, so assigning to one of these attributes raises AttributeError. */
static PyGetSetDef Curtain_getset[] = {
    {"width", (getter)Curtain_get_width, NULL, "Width in pixels.", NULL},
    {"height", (getter)Curtain_get_height, NULL, "Height in pixels.", NULL},
    {"duration", (getter)Curtain_get_duration, NULL, "The transition's length, in the unit of t.", NULL},
    {"easing", (getter)Curtain_get_easing, NULL,
     "The curve from progress to opening: 'linear', 'ease-in', 'ease-out' or 'ease-in-out'.", NULL},
    {"closing", (getter)Curtain_get_closing, NULL,
     "Whether picture b arrives as curtains closing over a (False: a opens over b).", NULL},
    {"down", (getter)Curtain_get_down, NULL,
     "Whether the split is at the centre row, the curtains parting up and down (False: the centre column).",
     NULL},
    {"closed", (getter)Curtain_get_closed, NULL, "Whether close() has been called.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* Without the base-type flag Python code cannot subclass this. The allocation and free functions
   are not given here: PyType_Ready fills them in, so it must run before makeCurtain uses tp_alloc. */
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

/* Takes the same path as a Curtain used by hand: make, set pictures, compose one frame, release. */
PyObject *curtain_oneCall(PyObject *Py_UNUSED(module), PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"a", "b", "t", "duration", "out", "easing", "closing", "down", NULL};
    PyObject *a, *b, *out = Py_None;
    double time, duration = 1.0;
    PyObject *easing = NULL, *closing = NULL, *down = NULL;
    lorvantessima_shape shape;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOd|dO" SHAPE_FORMAT ":curtain", keywords, &a, &b, &time,
                                     &duration, &out, &easing, &closing, &down)
        || curtainShape_read(easing, closing, down, &shape) < 0)
        return NULL;
    int32_t width, height;
    /* The size comes from a alone; b and out are then checked against it when their views are
       acquired. */
    if (pictureView_size(a, "a", &width, &height) < 0)
        return NULL;
    CurtainObject *curtain = (CurtainObject *)makeCurtain(&CurtainType, width, height, duration, &shape);
    if (curtain == NULL)
        return NULL;
    PyObject *result = setPictures(curtain, a, b);
    if (result != NULL) {
        /* Success gives None, which is dropped before result is reused for the frame. On failure
           result stays NULL and the exception already set is passed on. */
        Py_DECREF(result);
        result = composeInto(curtain, time, out == Py_None ? NULL : out);
    }
    /* Frees the library instance and the pictures' buffers at once, whatever else might still
       refer to the object. Deallocation calls releaseAll again and finds nothing left to release. */
    releaseAll(curtain);
    Py_DECREF(curtain);
    return result;
}
