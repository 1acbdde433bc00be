#!/usr/bin/env python3
"""Milliseconds per 1080p frame through the Python extension against a C
host on the same library, and thread scaling with the GIL released,
measured side by side: each round runs every case once, as a process of
its own, in an order that turns from round to round; the table gives
medians over the rounds and, for each ratio, its median and range over
the rounds (each round's ratio taken between neighbours in time).

    scripts/test-python.sh            # builds build-python/ (library and extension)
    bench/python_frame_time.py [ROUNDS] [FRAMES]

Cases, each FRAMES frames per thread at times spread over [0, 1):
  C copy        the C host, each frame copied into the host's buffer
  C read        the C host, the frame read where the library left it
  Python out=   Curtain.frame(t, out=array), one preallocated array
  Python new    Curtain.frame(t), a new array each frame
and C copy and Python out= again in 4 threads, each with its own instance;
then Python out= in each shape (easing=, closing=, down=): what each
option costs a 1080p frame beside the unshaped one.
"""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TREE = ROOT / "build-python"
HOST = TREE / "bench" / "python_frame_host"
WIDTH, HEIGHT = 1920, 1080


# Curtain's shaping keywords of the Python cases, by name.
SHAPES = {
    "unshaped": {},
    "ease-in-out": {"easing": "ease-in-out"},
    "closing": {"closing": True},
    "down": {"down": True},
}


def worker(width, height, frames, threads, mode, shape="unshaped"):
    """The Python side of one case, in its own process: prints seconds."""
    import threading

    import numpy as np

    import lorvantessima

    rng = np.random.default_rng(12345)
    curtains = []
    for _ in range(threads):
        c = lorvantessima.Curtain(width, height, 1.0, **SHAPES[shape])
        c.set_pictures(*(rng.integers(0, 256, (height, width, 4), dtype=np.uint8) for _ in range(2)))
        curtains.append((c, np.zeros((height, width, 4), np.uint8)))
    start = threading.Barrier(threads + 1)

    def run(curtain, out):
        start.wait()
        for k in range(frames):
            if mode == "out":
                curtain.frame(k / frames, out=out)
            else:
                curtain.frame(k / frames)

    pool = [threading.Thread(target=run, args=job) for job in curtains]
    for thread in pool:
        thread.start()
    start.wait()
    begin = time.perf_counter()
    for thread in pool:
        thread.join()
    print(f"{time.perf_counter() - begin:.6f}")


def build_host():
    HOST.parent.mkdir(parents=True, exist_ok=True)
    library = TREE / "src"
    if not (library / "liblorvantessima.so").exists():
        sys.exit("build-python/ has no library: run scripts/test-python.sh first")
    subprocess.run(["cc", "-O2", "-pthread", "-I", str(ROOT / "include"), str(ROOT / "bench" / "python_frame_host.c"),
                    "-L", str(library), "-llorvantessima", f"-Wl,-rpath,{library}", "-o", str(HOST)], check=True)


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = str(TREE / "site")
    env["LD_LIBRARY_PATH"] = str(TREE / "src")
    return env


def seconds(case, frames, env):
    language, mode, threads, *shape = case
    if language == "C":
        command = [str(HOST), str(WIDTH), str(HEIGHT), str(frames), str(threads), mode]
    else:
        command = ["/usr/bin/python3", __file__, "--worker", str(WIDTH), str(HEIGHT), str(frames), str(threads), mode,
                   *shape]
    result = subprocess.run(command, capture_output=True, text=True, env=env, check=True)
    return float(result.stdout.strip())


CASES = {
    "C copy": ("C", "copy", 1),
    "C read": ("C", "read", 1),
    "Python out=": ("Python", "out", 1),
    "Python new": ("Python", "new", 1),
    "C copy, 4 threads": ("C", "copy", 4),
    "Python out=, 4 threads": ("Python", "out", 4),
    "Python out=, ease-in-out": ("Python", "out", 1, "ease-in-out"),
    "Python out=, closing": ("Python", "out", 1, "closing"),
    "Python out=, down": ("Python", "out", 1, "down"),
}
RATIOS = [
    ("Python out= / C copy", "Python out=", "C copy"),
    ("Python new / C copy", "Python new", "C copy"),
    ("Python out= / C read", "Python out=", "C read"),
    ("C copy: 4 threads / 1", "C copy, 4 threads", "C copy"),
    ("Python out=: 4 threads / 1", "Python out=, 4 threads", "Python out="),
    ("Python out=: ease-in-out / unshaped", "Python out=, ease-in-out", "Python out="),
    ("Python out=: closing / unshaped", "Python out=, closing", "Python out="),
    ("Python out=: down / unshaped", "Python out=, down", "Python out="),
]


def main(rounds, frames):
    build_host()
    env = environment()
    names = list(CASES)
    times = {name: [] for name in names}
    for r in range(rounds):
        order = names[r % len(names):] + names[: r % len(names)]
        if r % 2:
            order.reverse()
        for name in order:
            times[name].append(seconds(CASES[name], frames, env))
    print(f"{WIDTH}x{HEIGHT}, {frames} frames a thread, {rounds} rounds, {os.cpu_count()} CPUs")
    print("| case | ms per frame (median) |")
    print("|---|---|")
    for name in names:
        print(f"| {name} | {statistics.median(times[name]) / frames * 1000:.3f} |")
    print()
    print("| ratio | median | range over rounds |")
    print("|---|---|---|")
    for label, top, bottom in RATIOS:
        per_round = [t / b for t, b in zip(times[top], times[bottom])]
        print(f"| {label} | {statistics.median(per_round):.2f} | {min(per_round):.2f} to {max(per_round):.2f} |")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--worker"]:
        width, height, frames, threads = map(int, sys.argv[2:6])
        worker(width, height, frames, threads, *sys.argv[6:8])
    else:
        main(int(sys.argv[1]) if len(sys.argv) > 1 else 7, int(sys.argv[2]) if len(sys.argv) > 2 else 200)
