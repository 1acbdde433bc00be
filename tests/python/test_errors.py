"""Every way a call is refused: arguments checked before the library is
called, and the library's own failures as LibraryError with its message."""

import math

import numpy as np
import pytest

import lorvantessima
from conftest import noise, padded
from reference import open_error, reference_frame, unregistered_frame_error

W, H = 9, 5


@pytest.fixture
def curtain():
    with lorvantessima.Curtain(W, H) as c:
        yield c


@pytest.mark.parametrize("args,error,text", [
    ((-1, 5), ValueError, "0 or more"),
    ((5, -1), ValueError, "0 or more"),
    ((5, 5, math.nan), ValueError, "finite"),
    ((5, 5, math.inf), ValueError, "finite"),
    (("5", 5), TypeError, ""),
    ((5.5, 5), TypeError, ""),
    ((2 ** 31, 5), OverflowError, ""),
    ((5,), TypeError, ""),
])
def test_bad_sizes_and_durations(args, error, text):
    with pytest.raises(error, match=text):
        lorvantessima.Curtain(*args)


@pytest.mark.parametrize("width,height", [(2 ** 29, 1), (2 ** 30, 2)])
def test_sizes_the_library_refuses_carry_its_message(width, height):
    message = open_error(width, height)
    assert message and message.startswith("lorvantessima: ")
    with pytest.raises(lorvantessima.LibraryError) as caught:
        lorvantessima.Curtain(width, height)
    assert str(caught.value) == message
    assert isinstance(caught.value, RuntimeError)


def test_a_frame_before_the_pictures_carries_the_library_message(curtain):
    with pytest.raises(lorvantessima.LibraryError) as caught:
        curtain.frame(0.5)
    assert str(caught.value) == unregistered_frame_error(W, H) == "input picture has not been set"


good = noise(W, H, 1)
# A picture of noise in every way it can be wrong, and the error it gives.
BAD_PICTURES = {
    "a list": ([[0, 0, 0, 0]] * (W * H), TypeError, "expected a buffer"),
    "None": (None, TypeError, "expected a buffer"),
    "a str": ("x" * (W * H * 4), TypeError, "expected a buffer"),
    "uint16": (good.astype(np.uint16), TypeError, "unsigned bytes"),
    "float32": (good.astype(np.float32), TypeError, "unsigned bytes"),
    "int8": (good.view(np.int8), TypeError, "unsigned bytes"),
    "uint32 pixels": (good.view(np.uint32).reshape(H, W), TypeError, "unsigned bytes"),
    "3 channels": (good[:, :, :3].copy(), ValueError, r"shape \(5, 9, 4\)"),
    "transposed": (noise(H, W, 1), ValueError, "got shape"),
    "one row short": (good[:-1], ValueError, "got shape"),
    "one column more": (noise(W + 1, H, 1), ValueError, "got shape"),
    "4-d": (good.reshape(1, H, W, 4), ValueError, "got shape"),
    "bytes one short": (good.tobytes()[:-1], ValueError, r"\(180,\)"),
    "every other pixel": (noise(2 * W, H, 1)[:, ::2], ValueError, "side by side"),
    "channels apart": (noise(W, H, 1).repeat(2, axis=2)[:, :, ::2], ValueError, "side by side"),
    "rows of bytes strided": (noise(2 * W, H, 1).reshape(H, -1)[:, ::2], ValueError, "side by side"),
    "strided memoryview": (memoryview(bytes(W * H * 8))[::2], ValueError, "contiguous"),
    "row stride beyond 32 bits": (np.lib.stride_tricks.as_strided(good, (H, W, 4), (2 ** 31, 4, 1)),
                                  ValueError, "32 bits"),
}


@pytest.mark.parametrize("position", ["a", "b"])
@pytest.mark.parametrize("case", BAD_PICTURES, ids=list(BAD_PICTURES))
def test_bad_pictures_are_refused_before_the_library_sees_them(curtain, case, position):
    bad, error, text = BAD_PICTURES[case]
    a, b = noise(W, H, 2), noise(W, H, 3)
    curtain.set_pictures(a, b)
    with pytest.raises(error, match=text) as caught:
        if position == "a":
            curtain.set_pictures(bad, noise(W, H, 4))
        else:
            curtain.set_pictures(noise(W, H, 4), bad)
    assert str(caught.value).startswith(position + ": ")
    # Neither picture was replaced.
    assert curtain.frame(0.5).tobytes() == reference_frame(a, b, 0.5, 1.0)


@pytest.mark.parametrize("extra", [1, 2, 3, 6])
def test_curtains_rows_must_be_whole_pixels_apart(curtain, extra):
    # The library steps input 0's rows in whole pixels, rounding the stride
    # toward zero; b's stride it follows to the byte, so b may have it.
    a, b = noise(W, H, 2), noise(W, H, 3)
    with pytest.raises(ValueError, match=f"^a: the row stride, {W * 4 + extra} bytes, must be a multiple of 4"):
        curtain.set_pictures(padded(a, extra), b)
    with pytest.raises(ValueError, match=f"^a: the row stride, {-(W * 4 + extra)} bytes"):
        curtain.set_pictures(padded(a, extra)[::-1], b)
    curtain.set_pictures(a, padded(b, extra))
    assert curtain.frame(0.5).tobytes() == reference_frame(a, b, 0.5, 1.0)


def test_the_one_call_form_needs_a_shaped_picture():
    flat = bytes(W * H * 4)
    with pytest.raises(TypeError, match=r"shape \(height, width, 4\)"):
        lorvantessima.curtain(flat, flat, 0.5)
    with pytest.raises(TypeError, match=r"shape \(height, width, 4\)"):
        lorvantessima.curtain(noise(W, H, 1).reshape(H, -1), flat, 0.5)
    with pytest.raises(ValueError, match="^b: "):
        lorvantessima.curtain(noise(W, H, 1), noise(W, H + 1, 1), 0.5)


BAD_OUTS = {
    "bytes": (bytes(W * H * 4), TypeError, "read-only"),
    "read-only array": (np.zeros((H, W, 4), np.uint8), TypeError, "read-only"),
    "uint16 array": (np.zeros((H, W, 4), np.uint16), TypeError, "unsigned bytes"),
    "wrong shape": (np.zeros((H, W + 1, 4), np.uint8), ValueError, "got shape"),
    "bytearray too long": (bytearray(W * H * 4 + 1), ValueError, "got shape"),
    "pixels apart": (np.zeros((H, 2 * W, 4), np.uint8)[:, ::2], ValueError, "side by side"),
    "a list": ([0] * (W * H * 4), TypeError, "expected a buffer"),
}


@pytest.mark.parametrize("case", BAD_OUTS, ids=list(BAD_OUTS))
def test_bad_out_buffers_are_refused_and_left_alone(curtain, case):
    out, error, text = BAD_OUTS[case]
    if case == "read-only array":
        out.flags.writeable = False
    curtain.set_pictures(noise(W, H, 1), noise(W, H, 2))
    before = bytes(memoryview(out)) if not isinstance(out, list) else None
    with pytest.raises(error, match=text) as caught:
        curtain.frame(0.5, out=out)
    assert str(caught.value).startswith("out: ")
    if before is not None:
        assert bytes(memoryview(out)) == before


@pytest.mark.parametrize("call", [
    lambda c: c.frame(0.5),
    lambda c: c.set_pictures(bytes(W * H * 4), bytes(W * H * 4)),
    lambda c: c.__enter__(),
])
def test_a_closed_curtain_refuses_calls(call):
    curtain = lorvantessima.Curtain(W, H)
    curtain.set_pictures(noise(W, H, 1), noise(W, H, 2))
    curtain.close()
    curtain.close()  # a second close does nothing
    with pytest.raises(ValueError, match="closed"):
        call(curtain)


def test_with_closes_on_an_exception():
    with pytest.raises(KeyError):
        with lorvantessima.Curtain(W, H) as curtain:
            raise KeyError
    assert curtain.closed


@pytest.mark.parametrize("t", ["0.5", None, [0.5]])
def test_times_must_be_numbers(curtain, t):
    curtain.set_pictures(noise(W, H, 1), noise(W, H, 2))
    with pytest.raises(TypeError):
        curtain.frame(t)
