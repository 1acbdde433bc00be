"""The shaping keywords (easing=, closing=, down=): every frame is the
library's frame at the mapped time of the pictures as the shape hands
them over (swapped when closing, transposed when down), byte for byte;
the keywords' errors."""

import itertools
import math

import numpy as np
import pytest

import lorvantessima
from conftest import OUT_LAYOUTS, PICTURE_LAYOUTS, empty_out, noise, padded
from reference import (EASINGS, eased, library_frames_of_shape, library_time, open_error, reference_shaped_frame,
                       reference_shaped_frames)

SHAPES = [dict(easing=e, closing=c, down=d) for e, c, d in itertools.product(EASINGS, (False, True), (False, True))]
SHAPE_IDS = [f"{s['easing']}{'-closing' if s['closing'] else ''}{'-down' if s['down'] else ''}" for s in SHAPES]

# Odd centres either way (down splits at the centre row), strips both
# ways, empty pictures and one of the sizes hosts use.
SIZES = [(1, 1), (2, 1), (7, 3), (9, 5), (8, 13), (33, 17), (1, 40), (40, 1), (0, 5), (5, 0), (640, 360)]
# Both ends, inside (each side of ease-in-out's middle), outside [0, 1],
# and what the curves clamp.
TIMES = [0.0, 0.1, 0.25, 0.49, 0.5, 0.77, 0.999, 1.0, -0.5, 1.5, math.nan, math.inf, -math.inf]


@pytest.mark.parametrize("shape", SHAPES, ids=SHAPE_IDS)
@pytest.mark.parametrize("width,height", SIZES, ids=[f"{w}x{h}" for w, h in SIZES])
def test_every_shape_at_every_time_is_the_library_frame(width, height, shape, pictures):
    a, b = pictures(width, height)
    expected = reference_shaped_frames(a, b, TIMES, 1.0, **shape)
    with lorvantessima.Curtain(width, height, 1.0, **shape) as curtain:
        curtain.set_pictures(a, b)
        for t, want in zip(TIMES, expected):
            frame = curtain.frame(t)
            assert frame.shape == (height, width, 4) and frame.dtype == np.uint8
            assert frame.tobytes() == want, f"t={t}"


# (size, duration, t, easing, closing, down, the library's time worked out
# by hand). Inside the transition each time puts the curtains' opening
# exactly on a whole column, so that a time one step of a double off
# opens one column less (test_the_hand_worked_times_are_on_a_column).
HAND_WORKED = [
    ((64, 48), 1.0, 0.5, "ease-in", False, False, 0.125),
    ((64, 48), 1.0, 0.5, "ease-out", False, False, 0.875),
    ((64, 48), 1.0, 0.25, "ease-in-out", False, False, 0.0625),
    ((64, 48), 1.0, 0.75, "ease-in-out", False, False, 0.9375),
    ((64, 48), 1.0, 0.25, "linear", True, False, 0.75),
    ((64, 48), 1.0, 0.5, "ease-in", True, False, 0.875),
    ((64, 48), 1.0, 0.25, "linear", False, True, 0.25),
    ((64, 48), 1.0, 0.5, "ease-in", False, True, 0.125),
    ((64, 48), 1.0, 0.5, "ease-out", True, True, 0.125),
    ((64, 48), 3.0, 1.5, "ease-in", False, False, 0.375),
    ((64, 48), 3.0, 0.75, "ease-in-out", True, False, 2.8125),
    ((40, 128), 2.0, 1.5, "ease-out", False, True, 1.96875),
    # Clamped: before the start, after the end, NaN, a duration of 0 or
    # below (t / 0 is infinite or NaN).
    ((64, 48), 1.0, -1.0, "ease-in", True, False, 1.0),
    # Linear hands the time over as it is, closing duration - t: the library
    # clamps -3 to the frame of time 0.
    ((64, 48), 2.0, 5.0, "linear", True, False, -3.0),
    ((64, 48), 2.0, math.nan, "ease-out", False, True, 0.0),
    ((64, 48), 2.0, math.nan, "ease-out", True, False, 2.0),
    ((64, 48), 1.0, math.inf, "ease-in-out", True, True, 0.0),
    ((64, 48), 0.0, 0.5, "ease-in", False, False, 0.0),
    ((64, 48), -2.0, 1.0, "ease-out", False, False, 0.0),
]
HAND_IDS = [f"{w}x{h} d={d} t={t} {e}{' closing' if c else ''}{' down' if dn else ''}"
            for (w, h), d, t, e, c, dn, _ in HAND_WORKED]


@pytest.mark.parametrize("size,duration,t,easing,closing,down,time", HAND_WORKED, ids=HAND_IDS)
def test_hand_worked_times(size, duration, t, easing, closing, down, time):
    width, height = size
    a, b = noise(width, height, 3), noise(width, height, 4)
    # The reference's own curves agree with the hand, so that the frames
    # below are not checked against a formula that is wrong the same way.
    assert library_time(t, duration, easing, closing, down) == time
    want = library_frames_of_shape(a, b, [time], duration, closing, down)[0]
    with lorvantessima.Curtain(width, height, duration, easing=easing, closing=closing, down=down) as curtain:
        curtain.set_pictures(a, b)
        assert curtain.frame(t).tobytes() == want
    assert lorvantessima.curtain(a, b, t, duration, easing=easing, closing=closing, down=down).tobytes() == want


def test_the_hand_worked_times_are_on_a_column():
    for (width, height), duration, _, _, closing, down, time in HAND_WORKED:
        if not 0.0 < time < duration:
            continue
        a, b = noise(width, height, 3), noise(width, height, 4)
        at, below = library_frames_of_shape(a, b, [time, math.nextafter(time, -math.inf)], duration, closing, down)
        assert at != below, (width, height, duration, time)


# Times at which a progress formed otherwise than by the one division t /
# duration (as t x (1 / duration)) comes out a step of a double off and
# the curtains' opening a column off, found by a search; each is checked
# to have that tooth.
DIVISION_SENSITIVE = [
    ((32, 3), 0.1, 0.043750000000000004, "linear", True, False),
    ((3, 32), 0.1, 0.043750000000000004, "linear", True, True),
    ((1024, 2), 0.7, 0.6124999999999999, "ease-in", False, False),
    ((1024, 2), 1.1, 0.9625000000000001, "ease-in", True, False),
    ((32, 3), 0.9, 0.675, "ease-in-out", True, False),
]


@pytest.mark.parametrize("size,duration,t,easing,closing,down", DIVISION_SENSITIVE)
def test_the_progress_is_one_division(size, duration, t, easing, closing, down):
    width, height = size
    a, b = noise(width, height, 13), noise(width, height, 14)
    time = library_time(t, duration, easing, closing, down)
    other = duration * eased(easing, t * (1.0 / duration))
    other = duration - other if closing else other
    want, off = library_frames_of_shape(a, b, [time, other], duration, closing, down)
    assert want != off
    with lorvantessima.Curtain(width, height, duration, easing=easing, closing=closing, down=down) as curtain:
        curtain.set_pictures(a, b)
        assert curtain.frame(t).tobytes() == want


# Durations whose texts must read back exactly, t / duration at the
# edges, 0 and below.
DURATIONS = [
    (1 / 3, [0.0, 1 / 9, 1 / 6, 0.3, 1 / 3]),
    (0.1, [0.03, 0.05, 0.07, 0.1]),
    (3.0, [2.3, 1.5, 0.4]),
    (2.5e-7, [1e-7, 2.5e-7]),
    (1e300, [3e299, 7e299]),
    (-2.0, [1.0, -1.0, -1.5]),
    (0.0, [0.0, 0.5, -0.5]),
]


@pytest.mark.parametrize("shape", SHAPES, ids=SHAPE_IDS)
@pytest.mark.parametrize("duration,times", DURATIONS, ids=[repr(d) for d, _ in DURATIONS])
def test_shaped_durations(duration, times, shape):
    a, b = noise(97, 61, 5), noise(97, 61, 6)
    expected = reference_shaped_frames(a, b, times, duration, **shape)
    with lorvantessima.Curtain(97, 61, duration, **shape) as curtain:
        curtain.set_pictures(a, b)
        assert [curtain.frame(t).tobytes() for t in times] == expected


def test_full_hd_frames_down_and_closing():
    a, b = noise(1920, 1080, 7), noise(1920, 1080, 8)
    times = [0.0, 0.37, 0.8]
    for shape in (dict(easing="ease-in-out", down=True), dict(easing="ease-out", closing=True, down=True)):
        expected = reference_shaped_frames(a, b, times, 1.0, **shape)
        out = np.empty_like(a)
        with lorvantessima.Curtain(1920, 1080, **shape) as curtain:
            curtain.set_pictures(a[::-1].copy()[::-1], b)
            for t, want in zip(times, expected):
                assert curtain.frame(t, out=out).tobytes() == want, (shape, t)


SWAPPED_OR_TURNED = [dict(closing=True), dict(down=True), dict(easing="ease-in", closing=True, down=True)]
SWAPPED_OR_TURNED_IDS = ["closing", "down", "ease-in-closing-down"]


@pytest.mark.parametrize("shape", SWAPPED_OR_TURNED, ids=SWAPPED_OR_TURNED_IDS)
@pytest.mark.parametrize("layout", PICTURE_LAYOUTS, ids=list(PICTURE_LAYOUTS))
def test_picture_layouts_in_each_shape(layout, shape):
    a, b = noise(33, 17, 9), noise(33, 17, 10)
    times = [0.0, 0.3, 0.6, 1.0]
    expected = reference_shaped_frames(a, b, times, 1.0, **shape)
    to_layout = PICTURE_LAYOUTS[layout]
    with lorvantessima.Curtain(33, 17, **shape) as curtain:
        curtain.set_pictures(to_layout(a), to_layout(b))
        assert [curtain.frame(t).tobytes() for t in times] == expected


@pytest.mark.parametrize("shape", SWAPPED_OR_TURNED, ids=SWAPPED_OR_TURNED_IDS)
@pytest.mark.parametrize("layout", OUT_LAYOUTS)
def test_out_layouts_in_each_shape(layout, shape):
    # Down, the library's frame is transposed straight into out's rows.
    width, height = 33, 17
    a, b = noise(width, height, 11), noise(width, height, 12)
    out, read_back = empty_out(width, height, layout)
    with lorvantessima.Curtain(width, height, **shape) as curtain:
        curtain.set_pictures(a, b)
        for t in (0.2, 0.6):
            assert curtain.frame(t, out=out) is out
            assert read_back(out).tobytes() == reference_shaped_frame(a, b, t, 1.0, **shape)


def test_out_padding_is_left_alone_down():
    a, b = noise(9, 5, 1), noise(9, 5, 2)
    rows = np.full((5, 9 * 4 + 8), 7, np.uint8)
    out = rows[:, : 9 * 4].reshape(5, 9, 4)
    lorvantessima.curtain(a, b, 0.5, out=out, down=True)
    assert (rows[:, 9 * 4:] == 7).all()
    assert out.tobytes() == reference_shaped_frame(a, b, 0.5, 1.0, down=True)


# Which picture the library reads as its input 0 in place, and so must
# have rows whole pixels apart: a opening across, b closing across; down,
# neither (the library reads packed transposed copies).
CURTAINS_PICTURE = [
    (dict(), "a"),
    (dict(closing=True), "b"),
    (dict(down=True), None),
    (dict(closing=True, down=True), None),
]


@pytest.mark.parametrize("shape,curtains", CURTAINS_PICTURE, ids=["opening", "closing", "down", "closing-down"])
def test_the_curtains_rows_must_be_whole_pixels_apart(shape, curtains):
    a, b = noise(9, 5, 2), noise(9, 5, 3)
    with lorvantessima.Curtain(9, 5, **shape) as curtain:
        for name in ("a", "b"):
            odd = [padded(a, 3) if name == "a" else a, padded(b, 3) if name == "b" else b]
            if name == curtains:
                with pytest.raises(ValueError, match=f"^{name}: the row stride, {9 * 4 + 3} bytes, must be"):
                    curtain.set_pictures(*odd)
            else:
                curtain.set_pictures(*odd)
                assert curtain.frame(0.4).tobytes() == reference_shaped_frame(a, b, 0.4, 1.0, **shape)


@pytest.mark.parametrize("shape", SWAPPED_OR_TURNED, ids=SWAPPED_OR_TURNED_IDS)
def test_pictures_changed_between_frames_show_in_the_next(shape, pictures):
    a, b = pictures(16, 9)
    with lorvantessima.Curtain(16, 9, **shape) as curtain:
        curtain.set_pictures(a, b)
        before = curtain.frame(0.3).tobytes()
        a[:, :8] = 255 - a[:, :8]
        b[4] = 0
        after = curtain.frame(0.3).tobytes()
        assert after != before
        assert after == reference_shaped_frame(a, b, 0.3, 1.0, **shape)


@pytest.mark.parametrize("shape", SWAPPED_OR_TURNED, ids=SWAPPED_OR_TURNED_IDS)
def test_a_frame_before_the_pictures_carries_the_library_message(shape):
    with lorvantessima.Curtain(9, 5, **shape) as curtain:
        with pytest.raises(lorvantessima.LibraryError, match="^input picture has not been set$"):
            curtain.frame(0.5)


def test_the_one_call_form_takes_the_shape():
    a, b = noise(16, 9, 1), noise(16, 9, 2)
    shape = dict(easing="ease-out", closing=True, down=True)
    want = reference_shaped_frame(a, b, 1.2, 3.0, **shape)
    assert lorvantessima.curtain(a, b, 1.2, 3.0, **shape).tobytes() == want
    out = np.zeros_like(a)[::-1]
    assert lorvantessima.curtain(a, b, 1.2, 3.0, out, **shape) is out
    assert np.ascontiguousarray(out).tobytes() == want


UNKNOWN_EASINGS = ["", "ease", "Ease-In", "ease_in", "easein", "linear ", "linear\0", "ease-in-out-back"]
ALLOWED = "'linear', 'ease-in', 'ease-out', 'ease-in-out'"
# A keyword of another type, and the error's text.
BAD_TYPES = [
    (dict(easing=None), "easing must be a str"),
    (dict(easing=b"linear"), "easing must be a str"),
    (dict(easing=1), "easing must be a str"),
    (dict(closing=1), "closing must be True or False, not int"),
    (dict(closing="yes"), "closing must be True or False, not str"),
    (dict(down=None), "down must be True or False, not NoneType"),
    (dict(down=0.0), "down must be True or False, not float"),
    (dict(ease="linear"), "ease"),
]


def make_both(kwargs):
    """The two calls that take the keywords: a Curtain and curtain()."""
    a = noise(9, 5, 1)
    return [lambda: lorvantessima.Curtain(9, 5, **kwargs), lambda: lorvantessima.curtain(a, a, 0.5, **kwargs)]


@pytest.mark.parametrize("name", UNKNOWN_EASINGS)
def test_an_unknown_easing_names_the_curves(name):
    for call in make_both(dict(easing=name)):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == f"lorvantessima: easing must be one of {ALLOWED}, not {name!r}"


@pytest.mark.parametrize("kwargs,text", BAD_TYPES, ids=[repr(k) for k, _ in BAD_TYPES])
def test_shaping_keywords_of_other_types_are_refused(kwargs, text):
    for call in make_both(kwargs):
        with pytest.raises(TypeError, match=text):
            call()


def test_shaping_keywords_are_keyword_only():
    a = noise(9, 5, 1)
    with pytest.raises(TypeError):
        lorvantessima.Curtain(9, 5, 1.0, "ease-in")
    with pytest.raises(TypeError):
        lorvantessima.curtain(a, a, 0.5, 1.0, None, "ease-in")


def test_sizes_refused_down():
    # Down the library's instance is height x width: its refusal of a
    # stride too wide comes from the height.
    message = open_error(2 ** 29, 1)
    with pytest.raises(lorvantessima.LibraryError) as caught:
        lorvantessima.Curtain(1, 2 ** 29, down=True)
    assert str(caught.value) == message
    with pytest.raises(ValueError, match=r"down, width x 4 \(536870912 x 4\) must fit a 32-bit row stride"):
        lorvantessima.Curtain(2 ** 29, 1, down=True)


def test_shape_properties_and_repr():
    with lorvantessima.Curtain(640, 360, 2.5) as plain:
        assert (plain.easing, plain.closing, plain.down) == ("linear", False, False)
    curtain = lorvantessima.Curtain(640, 360, 2.5, easing="ease-out", closing=True, down=True)
    assert (curtain.easing, curtain.closing, curtain.down) == ("ease-out", True, True)
    assert repr(curtain) == "<lorvantessima.Curtain 640 x 360, duration 2.5, ease-out, closing, down>"
    curtain.close()
    assert repr(curtain).endswith(", down, closed>")
    assert repr(lorvantessima.Curtain(8, 4, easing="ease-in")) == "<lorvantessima.Curtain 8 x 4, duration 1, ease-in>"
