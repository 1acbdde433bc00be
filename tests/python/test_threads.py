"""Frames composed without the GIL: instances in threads of their own
give the library's frames; a second thread entering a busy instance is
refused with RuntimeError, and the first thread's frames stay right."""

import threading
import time

import numpy as np
import pytest

import lorvantessima
from conftest import noise
from reference import reference_frames, reference_shaped_frames

TIMES = [i / 16 for i in range(17)]


def test_instances_in_separate_threads_give_the_library_frames():
    width, height = 640, 360
    jobs = [(noise(width, height, 10 + k), noise(width, height, 20 + k)) for k in range(4)]
    expected = [reference_frames(a, b, TIMES, 1.0) for a, b in jobs]
    results = [None] * len(jobs)

    def run(k):
        a, b = jobs[k]
        with lorvantessima.Curtain(width, height) as curtain:
            curtain.set_pictures(a, b)
            out = np.empty_like(a)
            results[k] = [curtain.frame(t, out=out).tobytes() for t in TIMES * 3]

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [e * 3 for e in expected]


def test_shaped_instances_in_separate_threads_give_the_library_frames():
    # Down, each instance transposes into copies of its own without the GIL.
    width, height = 320, 180
    shapes = [dict(down=True), dict(easing="ease-in", closing=True, down=True), dict(closing=True),
              dict(easing="ease-out", down=True)]
    jobs = [(noise(width, height, 30 + k), noise(width, height, 40 + k)) for k in range(len(shapes))]
    expected = [reference_shaped_frames(a, b, TIMES, 1.0, **shape) for (a, b), shape in zip(jobs, shapes)]
    results = [None] * len(jobs)

    def run(k):
        a, b = jobs[k]
        with lorvantessima.Curtain(width, height, **shapes[k]) as curtain:
            curtain.set_pictures(a, b)
            out = np.empty_like(a)
            results[k] = [curtain.frame(t, out=out).tobytes() for t in TIMES * 3]

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [e * 3 for e in expected]


BUSY_CALLS = {
    "frame": lambda c, pictures: c.frame(0.5),
    "frame into out": lambda c, pictures: c.frame(0.5, out=np.empty_like(pictures[0])),
    "set_pictures": lambda c, pictures: c.set_pictures(*pictures),
    "close": lambda c, pictures: c.close(),
}


def run_beside_a_worker(call, curtain, pictures, expected, deadline):
    """Enters `curtain` with `call` while a worker composes in it, until a
    call is refused; returns the refusal, or None where the call got in
    between two frames and closed the instance."""
    stop, composing = threading.Event(), threading.Event()
    worker_errors, out = [], np.empty_like(pictures[0])

    def compose():
        while not stop.is_set():
            try:
                curtain.frame(0.25, out=out)
            except RuntimeError as error:  # this thread's call may find the worker out
                if "another thread" not in str(error):
                    worker_errors.append(error)
                    return
            except ValueError:  # closed by this thread's close(): looked at below
                return
            composing.set()

    worker = threading.Thread(target=compose)
    worker.start()
    while not composing.wait(0.1) and worker.is_alive():
        pass
    refusal = None
    try:
        while refusal is None and time.monotonic() < deadline and not curtain.closed:
            try:
                call(curtain, pictures)
            except RuntimeError as error:
                refusal = error
    finally:
        stop.set()
        worker.join()
    assert not worker_errors
    assert out.tobytes() == expected
    return refusal


@pytest.mark.parametrize("call", BUSY_CALLS, ids=list(BUSY_CALLS))
def test_a_second_thread_in_one_instance_is_refused(call):
    # A worker composes 4K frames back to back; this thread enters the same
    # instance until it finds the worker inside. That it runs at all while
    # the worker composes shows the GIL is let go. Under load this may take
    # many tries, never a wrong frame.
    width, height = 3840, 2160
    pictures = (noise(width, height, 1), noise(width, height, 2))
    expected = reference_frames(*pictures, [0.25], 1.0)[0]
    deadline = time.monotonic() + 120
    refusal = None
    while refusal is None and time.monotonic() < deadline:
        curtain = lorvantessima.Curtain(width, height)
        curtain.set_pictures(*pictures)
        refusal = run_beside_a_worker(BUSY_CALLS[call], curtain, pictures, expected, deadline)
        if refusal is not None:
            # The refused call changed nothing.
            assert not curtain.closed
            assert curtain.frame(0.25).tobytes() == expected
        curtain.close()
    assert refusal is not None, "never found the worker inside the instance"
    assert not isinstance(refusal, lorvantessima.LibraryError)
    assert "one thread at a time" in str(refusal)
