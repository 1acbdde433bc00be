"""Shared by the suites: pictures of noise and the layouts a picture or a
frame buffer may come in."""

import numpy as np
import pytest


def noise(width, height, seed):
    """A height x width x 4 picture of noise, every byte of it, alpha too."""
    return np.random.default_rng(seed).integers(0, 256, (height, width, 4), dtype=np.uint8)


def padded(picture, extra_bytes):
    """The same pixels in rows `extra_bytes` longer: a strided view into a
    larger array; an odd number gives a row stride that is no multiple of 4."""
    height, width = picture.shape[:2]
    rows = np.full((height, width * 4 + extra_bytes), 0xA5, np.uint8)
    view = rows[:, : width * 4].reshape(height, width, 4)
    view[...] = picture
    return view


def reversed_rows(picture):
    """The same pixels, stored bottom row first: a negative row stride."""
    stored = np.ascontiguousarray(picture[::-1])
    return stored[::-1]


# Each takes a packed (height, width, 4) picture and gives the same pixels
# in another layout the extension accepts for both pictures. (Picture b may
# also have a row stride that is no multiple of 4: padded(p, 3).)
PICTURE_LAYOUTS = {
    "packed": lambda p: p,
    "padded rows": lambda p: padded(p, 12),
    "reversed rows": reversed_rows,
    "reversed padded rows": lambda p: padded(p[::-1], 8)[::-1],
    "rows of bytes (h, w*4)": lambda p: p.reshape(p.shape[0], -1),
    "bytes": lambda p: p.tobytes(),
    "bytearray": lambda p: bytearray(p.tobytes()),
    "memoryview of bytes": lambda p: memoryview(p.tobytes()),
    "memoryview of an array": lambda p: memoryview(padded(p, 4)),
}


def empty_out(width, height, layout):
    """A writable frame buffer in one of the layouts `out=` accepts, and
    the function that reads its pixels back as a packed array."""
    if layout == "packed array":
        out = np.zeros((height, width, 4), np.uint8)
        return out, lambda o: o
    if layout == "padded array":
        out = padded(np.zeros((height, width, 4), np.uint8), 20)
        return out, lambda o: np.ascontiguousarray(o)
    if layout == "reversed array":
        out = np.zeros((height, width, 4), np.uint8)[::-1]
        return out, lambda o: np.ascontiguousarray(o)
    if layout == "bytearray":
        return bytearray(width * height * 4), lambda o: np.frombuffer(o, np.uint8).reshape(height, width, 4)
    if layout == "memoryview":
        return (memoryview(bytearray(width * height * 4)),
                lambda o: np.frombuffer(o, np.uint8).reshape(height, width, 4))
    raise ValueError(layout)


OUT_LAYOUTS = ["packed array", "padded array", "reversed array", "bytearray", "memoryview"]


@pytest.fixture
def pictures():
    """Two noise pictures of a given size."""
    return lambda width, height: (noise(width, height, 1 + width), noise(width, height, 2 + height))
