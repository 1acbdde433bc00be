#!/usr/bin/env python3
"""A curtain transition between two pictures as an animated GIF, with
Pillow (Debian's python3-pil): picture B is scaled to A's size, and the
GIF holds FRAMES frames from the transition's start to its end, B alone.

    pillow_gif.py a.png b.jpg curtain.gif --frames 24 --frame-ms 40
    pillow_gif.py a.png b.jpg curtain.gif --ease ease-in-out --closing --down

--ease sets the curve of the motion, --closing brings B in as curtains
closing over A, --down splits at the centre row instead of the column.
"""

import argparse
import sys

import numpy as np
from PIL import Image

import lorvantessima


def transition_frames(image_a, image_b, count, **shape):
    """`count` RGBA Images from the transition's start to its end, in the
    shape given by Curtain's keywords (easing=, closing=, down=)."""
    a = np.asarray(image_a.convert("RGBA"))
    height, width = a.shape[:2]
    b = np.asarray(image_b.convert("RGBA").resize((width, height)))
    with lorvantessima.Curtain(width, height, duration=count - 1 if count > 1 else 1, **shape) as curtain:
        curtain.set_pictures(a, b)
        return [Image.fromarray(curtain.frame(k), "RGBA") for k in range(count)]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("picture_a")
    parser.add_argument("picture_b")
    parser.add_argument("output")
    parser.add_argument("--frames", type=int, default=24)
    parser.add_argument("--frame-ms", type=int, default=40, help="how long each frame shows")
    parser.add_argument("--ease", default="linear", choices=["linear", "ease-in", "ease-out", "ease-in-out"],
                        help="the curve of the motion")
    parser.add_argument("--closing", action="store_true", help="B arrives as curtains closing over A")
    parser.add_argument("--down", action="store_true", help="split at the centre row, parting up and down")
    args = parser.parse_args(argv)
    if args.frames < 1:
        parser.error("--frames must be 1 or more")
    with Image.open(args.picture_a) as a, Image.open(args.picture_b) as b:
        frames = transition_frames(a, b, args.frames, easing=args.ease, closing=args.closing, down=args.down)
    frames[0].save(args.output, save_all=True, append_images=frames[1:], duration=args.frame_ms, loop=0)
    print(f"{args.output}: {len(frames)} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
