"""The examples run as programs: two clips joined through PyAV and read
back, and two pictures made a GIF with Pillow, their frames against the
library's."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from conftest import noise
from reference import reference_frame, reference_shaped_frame

av = pytest.importorskip("av")
Image = pytest.importorskip("PIL.Image")

EXAMPLES = Path(os.environ.get("LORVANTESSIMA_EXAMPLES",
                               Path(__file__).resolve().parents[2] / "bindings" / "python" / "examples"))
W, H, FPS = 48, 32, 10


def run_example(name, *args):
    result = subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


def write_clip(path, frames, codec="ffv1", pix_fmt="bgra"):
    with av.open(str(path), "w") as container:
        stream = container.add_stream(codec, rate=FPS)
        stream.width, stream.height, stream.pix_fmt = W, H, pix_fmt
        for pts, pixels in enumerate(frames):
            frame = av.VideoFrame.from_ndarray(pixels, format="rgba").reformat(format=pix_fmt)
            frame.pts = pts
            container.mux(stream.encode(frame))
        container.mux(stream.encode(None))


def read_clip(path):
    with av.open(str(path)) as container:
        return [f.to_ndarray(format="rgba") for f in container.decode(video=0)]


@pytest.fixture
def clips(tmp_path):
    # Opaque, as a decoded clip is; every colour byte noise.
    def frames(seed):
        result = []
        for k in range(10):
            f = noise(W, H, seed + k)
            f[..., 3] = 255
            result.append(f)
        return result
    a, b = frames(100), frames(200)
    write_clip(tmp_path / "a.mkv", a)
    write_clip(tmp_path / "b.mkv", b)
    assert [f.tobytes() for f in read_clip(tmp_path / "a.mkv")] == [f.tobytes() for f in a]
    return tmp_path / "a.mkv", tmp_path / "b.mkv", a, b


def test_pyav_join_round_trip_is_the_library_frames(clips, tmp_path):
    path_a, path_b, a, b = clips
    out = tmp_path / "joined.mkv"
    assert run_example("pyav_transition.py", path_a, path_b, out, "--duration", 0.4,
                       "--codec", "ffv1", "--pix-fmt", "bgra").strip() == f"{out}: 16 frames"
    joined = read_clip(out)
    overlap = 4
    expected = a[: 10 - overlap]
    expected += [np.frombuffer(reference_frame(a[10 - overlap + k], b[k], k / overlap, 1.0),
                               np.uint8).reshape(H, W, 4) for k in range(overlap)]
    expected += b[overlap:]
    assert len(joined) == len(expected)
    for index, (got, want) in enumerate(zip(joined, expected)):
        assert got.tobytes() == want.tobytes(), f"frame {index}"


def test_pyav_join_shaped_is_the_library_frames(clips, tmp_path):
    path_a, path_b, a, b = clips
    out = tmp_path / "joined.mkv"
    run_example("pyav_transition.py", path_a, path_b, out, "--duration", 0.5, "--codec", "ffv1",
                "--pix-fmt", "bgra", "--ease", "ease-out", "--closing", "--down")
    joined = read_clip(out)
    overlap = 5
    assert len(joined) == 15
    for k in range(overlap):
        want = reference_shaped_frame(a[10 - overlap + k], b[k], k / overlap, 1.0, easing="ease-out", closing=True,
                                      down=True)
        assert joined[10 - overlap + k].tobytes() == want, f"frame {k} of the transition"


def test_pyav_join_to_h264(clips, tmp_path):
    path_a, path_b, _, _ = clips
    out = tmp_path / "joined.mp4"
    run_example("pyav_transition.py", path_a, path_b, out, "--duration", 0.5, "--crf", 30)
    with av.open(str(out)) as container:
        stream = container.streams.video[0]
        assert (stream.codec_context.name, stream.width, stream.height) == ("h264", W, H)
        assert sum(1 for _ in container.decode(stream)) == 15


def test_pillow_gif_is_the_library_frames(tmp_path):
    # Two flat colours: the frames have six colours, which a GIF's palette
    # holds exactly.
    a = np.zeros((H, W, 4), np.uint8)
    a[...] = (200, 30, 60, 255)
    b = np.zeros((H // 2, W // 2, 4), np.uint8)
    b[...] = (20, 140, 250, 255)
    Image.fromarray(a, "RGBA").save(tmp_path / "a.png")
    Image.fromarray(b, "RGBA").save(tmp_path / "b.png")
    out = tmp_path / "curtain.gif"
    run_example("pillow_gif.py", tmp_path / "a.png", tmp_path / "b.png", out, "--frames", 6)
    b_scaled = np.asarray(Image.fromarray(b, "RGBA").resize((W, H)))
    with Image.open(out) as gif:
        assert gif.n_frames == 6 and gif.size == (W, H)
        for k in range(6):
            gif.seek(k)
            got = np.asarray(gif.convert("RGB"))
            want = np.frombuffer(reference_frame(a, b_scaled, k, 5.0), np.uint8).reshape(H, W, 4)[..., :3]
            assert got.tobytes() == want.tobytes(), f"frame {k}"


def test_pillow_gif_shaped_is_the_library_frames(tmp_path):
    a = np.zeros((H, W, 4), np.uint8)
    a[...] = (200, 30, 60, 255)
    b = np.zeros((H, W, 4), np.uint8)
    b[...] = (20, 140, 250, 255)
    Image.fromarray(a, "RGBA").save(tmp_path / "a.png")
    Image.fromarray(b, "RGBA").save(tmp_path / "b.png")
    out = tmp_path / "curtain.gif"
    # Five frames, no two alike (a GIF keeps one of two equal neighbours):
    # the curtains open by 16, 15, 8, 1 and 0 rows each way.
    run_example("pillow_gif.py", tmp_path / "a.png", tmp_path / "b.png", out, "--frames", 5,
                "--ease", "ease-in-out", "--closing", "--down")
    with Image.open(out) as gif:
        assert gif.n_frames == 5 and gif.size == (W, H)
        for k in range(5):
            gif.seek(k)
            got = np.asarray(gif.convert("RGB"))
            want = reference_shaped_frame(a, b, k, 4.0, easing="ease-in-out", closing=True, down=True)
            want = np.frombuffer(want, np.uint8).reshape(H, W, 4)[..., :3]
            assert got.tobytes() == want.tobytes(), f"frame {k}"
