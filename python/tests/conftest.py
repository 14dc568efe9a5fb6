"""Shared helpers: seeded frames and the C++ oracle (the same frame through
CDewarping, written raw by tests/oracle.cpp)."""

import os
import subprocess

import numpy as np
import pytest

VIEW_NUMBERS = {
    "360": 0, "panorama": 1, "double-panorama": 2, "quad": 3, "single": 4,
    "360-3rect": 5, "panorama-2rect": 6, "360-8rect": 7, "panorama-3rect": 8,
}
POSITION_NUMBERS = {"ceiling": 0, "floor": 1, "wall": 2}


def seeded_frame(height, width, channels, seed=7):
    """Random bytes: every table entry and weight shows in the output."""
    shape = (height, width) if channels == 1 else (height, width, channels)
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


class Oracle:
    def __init__(self, program, scratch):
        self.program = program
        self.scratch = scratch

    def __call__(self, frame, out_shape, **settings):
        """The library's output for `frame` as an array of out_shape.

        settings: position/view by name, quality 0/1, center=(cx, cy),
        maxres=True, zoom=(min, max), preset=(view, [(p, t, z), ...]),
        ptz=[(index, (p, t, z)), ...], resize=True."""
        h, w = frame.shape[:2]
        c = 1 if frame.ndim == 2 else frame.shape[2]
        oh, ow = out_shape[:2]
        oc = 1 if len(out_shape) == 2 else out_shape[2]
        src = os.path.join(self.scratch, "in.raw")
        dst = os.path.join(self.scratch, "out.raw")
        np.ascontiguousarray(frame).tofile(src)
        args = [self.program, src, dst, f"in={w}x{h}x{c}", f"out={ow}x{oh}x{oc}"]
        for key, value in settings.items():
            if key == "position":
                args.append(f"position={POSITION_NUMBERS[value]}")
            elif key == "view":
                args.append(f"view={VIEW_NUMBERS[value]}")
            elif key in ("center", "zoom"):
                args.append(f"{key}={value[0]!r},{value[1]!r}")
            elif key in ("maxres", "resize"):
                args.append(f"{key}={int(bool(value))}")
            elif key == "preset":
                view, cameras = value
                cams = "/".join(",".join(repr(float(v)) for v in cam) for cam in cameras)
                args.append(f"preset={VIEW_NUMBERS[view]}:{cams}")
            elif key == "ptz":
                for index, cam in value:
                    args.append(f"ptz={index}:" + ",".join(repr(float(v)) for v in cam))
            else:
                args.append(f"{key}={value}")
        subprocess.run(args, check=True)
        return np.fromfile(dst, dtype=np.uint8).reshape(out_shape)


@pytest.fixture
def oracle(tmp_path):
    program = os.environ.get("DEWARPING_ORACLE")
    if not program:
        pytest.skip("DEWARPING_ORACLE is not set (run the tests through ctest)")
    return Oracle(program, str(tmp_path))
