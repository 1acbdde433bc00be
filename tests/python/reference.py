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
