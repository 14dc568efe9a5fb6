"""What the Python module adds to the library's own per-frame pass, and how
streams on Python threads scale.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/overhead.py [build/python]

1. Per call: the mean time of dw(frame, out=out) against the mean time of
   CDewarping::Update for the same configuration, timed in C++ by the test
   oracle (time=N). The difference is the module's overhead: argument
   checks, the frame hand-over and the GIL release.
2. Threads: N frames of one stream on one Python thread against N frames
   each of two streams on two threads, at the library's default thread
   count and at threads=1 where the library has a thread cap.

Nothing here asserts a time; machines are shared and noisy.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import dewarping

REPEAT = 400
CASES = [
    # name, position, view, input (w, h, c), output (w, h, c); the first
    # two cost the library next to nothing, so their call is all overhead.
    ("360 copy 16x16 bgr24", "ceiling", "360", (16, 16, 3), (16, 16, 3)),
    ("quad 64x48", "ceiling", "quad", (64, 48, 3), (64, 48, 3)),
    ("360 copy 320x240 rgb24", "ceiling", "360", (320, 240, 3), (320, 240, 3)),
    ("360 scale 640x480 -> 160x120", "ceiling", "360", (640, 480, 3), (160, 120, 3)),
    ("quad 640x480 -> 320x240", "ceiling", "quad", (640, 480, 3), (320, 240, 3)),
    ("quad 1280x960 bgr24 -> bgra", "ceiling", "quad", (1280, 960, 3), (1280, 960, 4)),
    ("double panorama 1920x1080", "ceiling", "double-panorama", (1920, 1080, 3),
     (1920, 1080, 3)),
]
VIEW_NUMBERS = {v: i for i, v in enumerate(dewarping.VIEWS)}


def frame(w, h, c, seed=1):
    return np.random.default_rng(seed).integers(0, 256, (h, w, c), dtype=np.uint8)


def best_of(runs, fn):
    return min(fn() for _ in range(runs))


def python_call_us(dw, f, out):
    dw(f, out=out)  # builds the tables
    def once():
        start = time.perf_counter()
        for _ in range(REPEAT):
            dw(f, out=out)
        return (time.perf_counter() - start) / REPEAT * 1e6
    return best_of(5, once)


def library_pass_us(oracle, view, f, out_size):
    (h, w, c), (ow, oh, oc) = f.shape, out_size
    with tempfile.TemporaryDirectory() as scratch:
        src = os.path.join(scratch, "in.raw")
        f.tofile(src)
        # As the module hands them over: tagFrames, BGR (2) or BGRA (4).
        args = [oracle, src, os.path.join(scratch, "out.raw"), f"in={w}x{h}x{c}",
                f"out={ow}x{oh}x{oc}", f"view={VIEW_NUMBERS[view]}", f"time={REPEAT}",
                f"informat={2 if c == 3 else 4}", f"outformat={2 if oc == 3 else 4}"]
        return best_of(5, lambda: float(subprocess.run(args, check=True, capture_output=True,
                                                       text=True).stdout))


def streams_seconds(streams, frames, threads):
    dws = [dewarping.Dewarper(view="quad", threads=threads) for _ in range(streams)]
    inputs = [frame(1280, 960, 3, seed=s) for s in range(streams)]
    outs = [np.empty_like(x) for x in inputs]
    for dw, x, o in zip(dws, inputs, outs):
        dw(x, out=o)

    def run(k):
        for _ in range(frames):
            dws[k](inputs[k], out=outs[k])

    workers = [threading.Thread(target=run, args=(k,)) for k in range(streams)]
    start = time.perf_counter()
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    return time.perf_counter() - start


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "python")
    oracle = os.path.join(folder, "dewarping_python_oracle")
    print(f"{'case':34} {'python us':>10} {'library us':>11} {'overhead us':>12}")
    for name, position, view, size, out_size in CASES:
        f = frame(*size)
        dw = dewarping.Dewarper(position=position, view=view, out_size=out_size[:2])
        out = np.empty((out_size[1], out_size[0], out_size[2]), np.uint8)
        py_us = python_call_us(dw, f, out)
        lib_us = library_pass_us(oracle, view, f, out_size)
        print(f"{name:34} {py_us:10.1f} {lib_us:11.1f} {py_us - lib_us:12.1f}")

    frames = 200
    print(f"\nquad 1280x960, {frames} frames per stream, wall-clock seconds")
    for threads in (0, 1):
        try:
            one = best_of(3, lambda: streams_seconds(1, frames, threads))
            two = best_of(3, lambda: streams_seconds(2, frames, threads))
        except ValueError as e:
            print(f"threads={threads}: {e}")
            continue
        print(f"threads={threads}: one stream {one:.3f} s, two streams on two threads "
              f"{two:.3f} s, ratio {two / one:.2f}")


if __name__ == "__main__":
    main()
