"""The library driven through its C entry points with ctypes: the frames
and messages every test compares the extension's with."""

import ctypes
import os

import numpy as np

LIBRARY = os.environ.get("LORVANTESSIMA_LIBRARY", "liblorvantessima.so.0")

_lib = ctypes.CDLL(LIBRARY)
_handle = ctypes.c_void_p
_lib.mfilter_initInfoStore.argtypes = [ctypes.POINTER(_handle)]
_lib.mfilter_releaseInfoStore.argtypes = [_handle]
_lib.mfilter_setParam.argtypes = [_handle, ctypes.c_char_p, ctypes.c_char_p]
_lib.mfilter_getLastError.argtypes = [_handle]
_lib.mfilter_getLastError.restype = ctypes.c_char_p
_lib.mfilter_setInputImage.argtypes = [_handle] + [ctypes.c_int32] * 5 + [ctypes.c_void_p, ctypes.c_int32]
_lib.mfilter_open.argtypes = [_handle]
_lib.mfilter_close.argtypes = [_handle]
_lib.mfilter_beginReadFrame.argtypes = [_handle, ctypes.c_double, ctypes.POINTER(ctypes.c_void_p),
                                        ctypes.POINTER(ctypes.c_int32)]


class EntryPointFailed(Exception):
    """An entry point returned -1; the message is the library's."""


class Instance:
    """One library instance, configured the way a C host does: the
    duration as "%.17g" text (not the extension's shortest round-trip
    text: both must give the same double), pictures packed."""

    def __init__(self, width, height, duration):
        self.handle = _handle()
        _lib.mfilter_initInfoStore(ctypes.byref(self.handle))
        assert self.handle.value
        self.width, self.height = width, height
        for name, value in (("width", str(width)), ("height", str(height)),
                            ("duration", "%.17g" % duration)):
            _lib.mfilter_setParam(self.handle, name.encode(), value.encode())
        self.pictures = []

    def error(self):
        return _lib.mfilter_getLastError(self.handle).decode()

    def check(self, status):
        if status != 0:
            raise EntryPointFailed(self.error())

    def open(self):
        self.check(_lib.mfilter_open(self.handle))

    def set_pictures(self, a, b):
        self.pictures = [np.ascontiguousarray(p, dtype=np.uint8) for p in (a, b)]
        for index, p in enumerate(self.pictures):
            self.check(_lib.mfilter_setInputImage(self.handle, index, 0, 0, self.width, self.height,
                                                  p.ctypes.data, self.width * 4))

    def frame(self, t):
        frame, stride = ctypes.c_void_p(), ctypes.c_int32()
        self.check(_lib.mfilter_beginReadFrame(self.handle, t, ctypes.byref(frame), ctypes.byref(stride)))
        assert stride.value == self.width * 4
        return ctypes.string_at(frame, self.width * self.height * 4) if self.width * self.height else b""

    def close(self):
        _lib.mfilter_releaseInfoStore(self.handle)
        self.handle = _handle()


def reference_frames(a, b, times, duration):
    """The library's frames of packed copies of a and b (height, width, 4)."""
    height, width = a.shape[:2]
    instance = Instance(width, height, duration)
    try:
        instance.open()
        instance.set_pictures(a, b)
        return [instance.frame(t) for t in times]
    finally:
        instance.close()


def reference_frame(a, b, t, duration):
    return reference_frames(a, b, [t], duration)[0]


def open_error(width, height):
    """The library's message for an open at this size, or None."""
    instance = Instance(width, height, 1.0)
    try:
        instance.open()
        return None
    except EntryPointFailed as error:
        return str(error)
    finally:
        instance.close()


def unregistered_frame_error(width, height):
    """The library's message for a frame asked for before any picture."""
    instance = Instance(width, height, 1.0)
    try:
        instance.open()
        instance.frame(0.5)
    except EntryPointFailed as error:
        return str(error)
    finally:
        instance.close()
    raise AssertionError("the library composed a frame without pictures")


# The shapes, computed here in Python, independently of the extension and
# of lorvantessima_shape.h: the curves with Python's floats (IEEE doubles,
# each operation rounded to nearest, nothing fused), in the header's order,
# and the transposition with NumPy.

EASINGS = ["linear", "ease-in", "ease-out", "ease-in-out"]


def eased(easing, progress):
    """f(p) of the curve named `easing`, p clamped to [0, 1], NaN as 0."""
    p = (progress if progress <= 1.0 else 1.0) if progress >= 0.0 else 0.0
    if easing == "ease-in":
        return (p * p) * p
    if easing == "ease-out":
        q = 1.0 - p
        return 1.0 - ((q * q) * q)
    if easing == "ease-in-out":
        if p < 0.5:
            return ((4.0 * p) * p) * p
        q = 2.0 - (2.0 * p)
        return 1.0 - (((q * q) * q) / 2.0)
    assert easing == "linear"
    return p


def divided(t, duration):
    """t / duration as IEEE division gives it, duration 0 too (Python's own
    / raises ZeroDivisionError)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(np.float64(t) / np.float64(duration))


def library_time(t, duration, easing="linear", closing=False, down=False):
    """The time the library composes the frame at the transition's time t
    of this shape at: for linear t itself (duration minus t closing), else
    duration x f(t / duration), closing duration minus that."""
    if easing == "linear":
        return float(np.float64(duration) - np.float64(t)) if closing else t
    time = duration * eased(easing, divided(t, duration))
    return duration - time if closing else time


def transposed(picture):
    """Row r of the result is column r of `picture` (height, width, 4)."""
    return np.ascontiguousarray(np.asarray(picture).transpose(1, 0, 2))


def library_frames_of_shape(a, b, library_times, duration, closing=False, down=False):
    """The library's frames at `library_times` of a and b as the shape
    hands them over: b as the curtains over a when closing; both
    transposed (an instance of height x width) and each frame transposed
    back when down."""
    first, second = (b, a) if closing else (a, b)
    if down:
        first, second = transposed(first), transposed(second)
    frames = reference_frames(first, second, library_times, duration)
    if not down:
        return frames
    height, width = a.shape[:2]
    return [transposed(np.frombuffer(f, np.uint8).reshape(width, height, 4)).tobytes() for f in frames]


def reference_shaped_frames(a, b, times, duration, easing="linear", closing=False, down=False):
    """The library's frames of the shape at the transition's `times`."""
    library_times = [library_time(t, duration, easing, closing, down) for t in times]
    return library_frames_of_shape(a, b, library_times, duration, closing, down)


def reference_shaped_frame(a, b, t, duration, easing="linear", closing=False, down=False):
    return reference_shaped_frames(a, b, [t], duration, easing, closing, down)[0]
