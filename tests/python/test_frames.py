"""Frames through the extension against the library's own, byte for byte,
over sizes, picture and frame layouts, durations and times."""

import gc
import math

import numpy as np
import pytest

import lorvantessima
from conftest import OUT_LAYOUTS, PICTURE_LAYOUTS, empty_out, noise, padded
from reference import reference_frame, reference_frames

# Sizes around the soft edges (4 columns a curtain) and odd centres, a
# strip, a tall one, and one of the sizes hosts use.
SIZES = [(1, 1), (2, 1), (3, 2), (7, 3), (8, 4), (9, 5), (16, 9), (33, 17), (1, 40), (640, 360)]
# Both ends, inside, outside [0, 1] and the values the library clamps.
TIMES = [0.0, 0.1, 0.25, 0.5, 0.77, 0.999, 1.0, -0.5, 1.5, math.nan, math.inf, -math.inf]


@pytest.mark.parametrize("width,height", SIZES, ids=[f"{w}x{h}" for w, h in SIZES])
def test_every_time_matches_the_library(width, height, pictures):
    a, b = pictures(width, height)
    expected = reference_frames(a, b, TIMES, 1.0)
    with lorvantessima.Curtain(width, height, 1.0) as curtain:
        curtain.set_pictures(a, b)
        for t, want in zip(TIMES, expected):
            frame = curtain.frame(t)
            assert isinstance(frame, np.ndarray)
            assert frame.shape == (height, width, 4) and frame.dtype == np.uint8
            assert frame.flags.c_contiguous and frame.flags.writeable
            assert frame.tobytes() == want, f"t={t}"


@pytest.mark.parametrize("layout", PICTURE_LAYOUTS, ids=list(PICTURE_LAYOUTS))
@pytest.mark.parametrize("width,height", [(9, 5), (640, 360)], ids=["9x5", "640x360"])
def test_picture_layouts_give_the_frames_of_packed_pictures(layout, width, height, pictures):
    a, b = pictures(width, height)
    times = [0.0, 0.3, 0.5, 1.0]
    expected = reference_frames(a, b, times, 1.0)
    to_layout = PICTURE_LAYOUTS[layout]
    with lorvantessima.Curtain(width, height) as curtain:
        curtain.set_pictures(to_layout(a), to_layout(b))
        assert [curtain.frame(t).tobytes() for t in times] == expected


def test_each_picture_in_its_own_layout(pictures):
    a, b = pictures(33, 17)
    expected = reference_frame(a, b, 0.4, 1.0)
    with lorvantessima.Curtain(33, 17) as curtain:
        curtain.set_pictures(PICTURE_LAYOUTS["reversed rows"](a), padded(b, 3))
        assert curtain.frame(0.4).tobytes() == expected
        curtain.set_pictures(a.tobytes(), PICTURE_LAYOUTS["reversed padded rows"](b))
        assert curtain.frame(0.4).tobytes() == expected


@pytest.mark.parametrize("layout", OUT_LAYOUTS)
def test_out_is_written_in_place_and_returned(layout, pictures):
    width, height = 33, 17
    a, b = pictures(width, height)
    out, read_back = empty_out(width, height, layout)
    with lorvantessima.Curtain(width, height) as curtain:
        curtain.set_pictures(a, b)
        for t in (0.2, 0.6):
            returned = curtain.frame(t, out=out)
            assert returned is out
            assert read_back(out).tobytes() == reference_frame(a, b, t, 1.0)


def test_out_padding_is_left_alone(pictures):
    a, b = pictures(9, 5)
    rows = np.full((5, 9 * 4 + 8), 7, np.uint8)
    out = rows[:, : 9 * 4].reshape(5, 9, 4)
    lorvantessima.curtain(a, b, 0.5, out=out)
    assert (rows[:, 9 * 4:] == 7).all()
    assert out.tobytes() == reference_frame(a, b, 0.5, 1.0)


# Durations whose shortest text and 17-digit text must read as the same
# double, and t / duration at the edges; duration 0 makes t / 0.
DURATIONS = [
    (1 / 3, [0.0, 1 / 9, 1 / 6, 1 / 3]),
    (0.1, [0.03, 0.05, 0.1]),
    (3.0, [2.3, 1.5]),
    (2.5e-7, [1e-7, 2.5e-7]),
    (1e300, [3e299]),
    (-2.0, [1.0, -1.0]),
    (0.0, [0.0, 0.5, -0.5]),
]


@pytest.mark.parametrize("duration,times", DURATIONS, ids=[repr(d) for d, _ in DURATIONS])
def test_durations(duration, times):
    a, b = noise(720, 3, 5), noise(720, 3, 6)
    expected = reference_frames(a, b, times, duration)
    with lorvantessima.Curtain(720, 3, duration) as curtain:
        assert curtain.duration == duration
        curtain.set_pictures(a, b)
        assert [curtain.frame(t).tobytes() for t in times] == expected


def test_full_hd_frames():
    # The size at which the library streams the frame out with
    # non-temporal stores.
    a, b = noise(1920, 1080, 7), noise(1920, 1080, 8)
    times = [0.0, 0.37, 1.0]
    expected = reference_frames(a, b, times, 1.0)
    out = np.empty_like(a)
    with lorvantessima.Curtain(1920, 1080) as curtain:
        curtain.set_pictures(a[::-1].copy()[::-1], b)
        for t, want in zip(times, expected):
            assert curtain.frame(t, out=out).tobytes() == want


@pytest.mark.parametrize("width,height", [(0, 0), (0, 5), (5, 0)])
def test_empty_frames(width, height):
    a = np.zeros((height, width, 4), np.uint8)
    with lorvantessima.Curtain(width, height) as curtain:
        curtain.set_pictures(a, bytes(0))
        frame = curtain.frame(0.5)
        assert frame.shape == (height, width, 4)


def test_one_call_curtain_matches_the_library(pictures):
    a, b = pictures(16, 9)
    assert lorvantessima.curtain(a, b, 0.5).tobytes() == reference_frame(a, b, 0.5, 1.0)
    assert lorvantessima.curtain(a, b, 1.5, duration=3.0).tobytes() == reference_frame(a, b, 1.5, 3.0)
    assert lorvantessima.curtain(a, b, 1.5, 3.0).tobytes() == reference_frame(a, b, 1.5, 3.0)


def test_pictures_are_read_at_each_frame_not_copied(pictures):
    a, b = pictures(16, 9)
    with lorvantessima.Curtain(16, 9) as curtain:
        curtain.set_pictures(a, b)
        before = curtain.frame(0.3).tobytes()
        a[:, :8] = 255 - a[:, :8]
        b[4] = 0
        after = curtain.frame(0.3).tobytes()
        assert after != before
        assert after == reference_frame(a, b, 0.3, 1.0)


def test_the_curtain_keeps_its_pictures_alive(pictures):
    a, b = pictures(16, 9)
    expected = reference_frame(a, b, 0.6, 1.0)
    curtain = lorvantessima.Curtain(16, 9)
    curtain.set_pictures(a.copy()[::-1][::-1], bytearray(b.tobytes()))
    gc.collect()
    for _ in range(3):  # memory freed under the pictures would be reused by now
        noise(16, 9, 99)
    assert curtain.frame(0.6).tobytes() == expected
    curtain.close()


def test_a_held_picture_cannot_be_resized_until_replaced_or_closed(pictures):
    a, b = pictures(4, 2)
    held = bytearray(a.tobytes())
    curtain = lorvantessima.Curtain(4, 2)
    curtain.set_pictures(held, b)
    with pytest.raises(BufferError):
        held.extend(b"1234")
    curtain.set_pictures(a, b)
    held.extend(b"1234")  # replaced: no longer held
    held2 = bytearray(a.tobytes())
    curtain.set_pictures(held2, b)
    curtain.close()
    held2.extend(b"1234")
    assert curtain.closed


def test_frames_are_new_arrays_each_time(pictures):
    a, b = pictures(8, 4)
    with lorvantessima.Curtain(8, 4) as curtain:
        curtain.set_pictures(a, b)
        first, second = curtain.frame(0.0), curtain.frame(1.0)
        assert first.tobytes() == reference_frame(a, b, 0.0, 1.0)
        assert second.tobytes() == b.tobytes()


def test_properties_and_repr():
    curtain = lorvantessima.Curtain(640, 360, duration=2.5)
    assert (curtain.width, curtain.height, curtain.duration, curtain.closed) == (640, 360, 2.5, False)
    assert repr(curtain) == "<lorvantessima.Curtain 640 x 360, duration 2.5>"
    curtain.close()
    assert curtain.closed and repr(curtain).endswith(", closed>")
