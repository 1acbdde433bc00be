#!/usr/bin/env python3
"""Joins two clips with a curtain transition, as an editor joins them:
clip A up to its last DURATION seconds, the transition over those seconds
and the first DURATION seconds of clip B, then the rest of B. Video only,
decoded and encoded with PyAV (Debian's python3-av), at A's size and
frame rate; B is scaled to A's size.

    pyav_transition.py a.mp4 b.mp4 joined.mp4 --duration 1.0
    pyav_transition.py a.mkv b.mkv joined.mkv --codec ffv1 --pix-fmt bgra   # lossless
    pyav_transition.py a.mp4 b.mp4 joined.mp4 --ease ease-in-out --closing --down

No frame is copied on the way through the transition: the library reads
the decoded RGBA planes where they lie and writes each frame into the
plane of the VideoFrame that is encoded.
"""

import argparse
import collections
import sys
from fractions import Fraction

import av
import numpy as np

import lorvantessima


def rgba_pixels(frame):
    """The (height, width, 4) pixels of an RGBA VideoFrame's plane, a view
    with its row padding stepped over."""
    plane = frame.planes[0]
    rows = np.frombuffer(plane, np.uint8).reshape(frame.height, plane.line_size)
    return rows[:, : frame.width * 4].reshape(frame.height, frame.width, 4)


def decoded_rgba(path, width=None, height=None):
    """Every video frame of the clip at `path`, as RGBA VideoFrames (scaled
    to width x height where given), and the stream's frame rate."""
    with av.open(path) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        rate = stream.average_rate or stream.guessed_rate or Fraction(25)
        yield rate
        for frame in container.decode(stream):
            yield frame.reformat(width or frame.width, height or frame.height, format="rgba")


def join(path_a, path_b, output, duration=1.0, codec="libx264", pix_fmt="yuv420p", options=None, shape=None):
    """Writes `output` and returns the number of frames written. `shape`
    holds Curtain's keywords (easing=, closing=, down=)."""
    frames_a = decoded_rgba(path_a)
    rate = next(frames_a)
    first_a = next(frames_a)
    width, height = first_a.width, first_a.height
    overlap = max(1, round(duration * rate))

    with av.open(output, "w") as container:
        stream = container.add_stream(codec, rate=rate)
        stream.width, stream.height, stream.pix_fmt = width, height, pix_fmt
        if options:
            stream.options = options
        written = 0

        def write(frame):
            nonlocal written
            if frame.format.name != pix_fmt:
                frame = frame.reformat(format=pix_fmt)
            # Numbered anew in frames of the output's rate: the decoded
            # frames carry their own clip's times.
            frame.pts, frame.time_base = written, 1 / Fraction(rate)
            written += 1
            container.mux(stream.encode(frame))

        # The last `overlap` frames of A wait for B's first ones.
        tail = collections.deque()
        for frame in [first_a, *frames_a]:
            tail.append(frame)
            if len(tail) > overlap:
                write(tail.popleft())

        frames_b = decoded_rgba(path_b, width, height)
        next(frames_b)
        steps = len(tail)
        with lorvantessima.Curtain(width, height, duration=1.0, **(shape or {})) as curtain:
            for k in range(steps):
                b = next(frames_b, None)
                if b is None:
                    break
                a = tail.popleft()
                curtain.set_pictures(rgba_pixels(a), rgba_pixels(b))
                joined = av.VideoFrame(width, height, "rgba")
                # t from 0 (the transition's start) towards 1 over the overlap.
                curtain.frame(k / steps, out=rgba_pixels(joined))
                write(joined)
        for frame in frames_b:
            write(frame)
        container.mux(stream.encode(None))
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("clip_a")
    parser.add_argument("clip_b")
    parser.add_argument("output")
    parser.add_argument("--duration", type=float, default=1.0, help="seconds of the transition")
    parser.add_argument("--codec", default="libx264")
    parser.add_argument("--pix-fmt", default="yuv420p")
    parser.add_argument("--crf", help="the encoder's crf option (x264, x265)")
    parser.add_argument("--ease", default="linear", choices=["linear", "ease-in", "ease-out", "ease-in-out"],
                        help="the curve of the motion")
    parser.add_argument("--closing", action="store_true", help="B arrives as curtains closing over A")
    parser.add_argument("--down", action="store_true", help="split at the centre row, parting up and down")
    args = parser.parse_args(argv)
    options = {"crf": args.crf} if args.crf else None
    shape = {"easing": args.ease, "closing": args.closing, "down": args.down}
    count = join(args.clip_a, args.clip_b, args.output, args.duration, args.codec, args.pix_fmt, options, shape)
    print(f"{args.output}: {count} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
