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
FORMAT_NUMBERS = {"rgb24": 1, "bgr24": 2, "rgba": 3, "bgra": 4, "gray": 5, "nv12": 6,
                  "yuv420p": 7}
CHANNELS = {"rgb24": 3, "bgr24": 3, "rgba": 4, "bgra": 4, "gray": 1, "nv12": 1, "yuv420p": 1}


def frame_shape(fmt, width, height):
    """The array shape of a frame: (H, W, C), (H, W) or (H * 3 / 2, W) for YUV."""
    if fmt in ("nv12", "yuv420p"):
        return (height * 3 // 2, width)
    c = CHANNELS[fmt]
    return (height, width) if c == 1 else (height, width, c)


def seeded_format_frame(fmt, width, height, seed=7):
    return np.random.default_rng(seed).integers(0, 256, frame_shape(fmt, width, height),
                                                dtype=np.uint8)


def seeded_frame(height, width, channels, seed=7):
    """Random bytes: every table entry and weight shows in the output."""
    shape = (height, width) if channels == 1 else (height, width, channels)
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


PROJECTION_NUMBERS = {"equidistant": 1, "equisolid": 2, "stereographic": 3,
                      "orthographic": 4, "polynomial": 5, "table": 6}


def lens_argument(lens):
    """The oracle's lens=P,CX,CY,R,FOV,F[,K1..K4] for a lens dict."""
    numbers = [lens["center"][0], lens["center"][1], lens["radius"], lens["fov"],
               lens.get("pixel_factor", 1.0), *lens.get("k", ())]
    return f"lens={PROJECTION_NUMBERS[lens['projection']]}," + ",".join(
        repr(float(v)) for v in numbers)


_converts = {}


def needs_conversion(in_format, out_format):
    """Skips the test unless the library renders in_format into out_format
    (it refuses the pairs it cannot convert with RESULT_INVALID_COLOR_FORMAT)."""
    import dewarping

    key = (in_format, out_format)
    if key not in _converts:
        dw = dewarping.Dewarper(view="360", in_format=in_format, out_format=out_format)
        try:
            dw(np.zeros(frame_shape(in_format, 16, 16), np.uint8))
            _converts[key] = True
        except dewarping.DewarpingError as e:
            if e.code != dewarping.RESULT_INVALID_COLOR_FORMAT:
                raise
            _converts[key] = False
    if not _converts[key]:
        pytest.skip(f"the library does not render {in_format} into {out_format}")


class OracleRefused(Exception):
    """The library refused the configuration; code is its result."""

    def __init__(self, call, code):
        super().__init__(f"{call} returned {code}")
        self.call, self.code = call, code


class Oracle:
    def __init__(self, program, scratch):
        self.program = program
        self.scratch = scratch

    def __call__(self, frame, out_shape, **settings):
        """The library's output for `frame` as an array of out_shape.

        settings: position/view by name, quality 0/1, center=(cx, cy),
        maxres=True, zoom=(min, max), preset=(view, [(p, t, z), ...]),
        ptz=[(index, (p, t, z)), ...], lens={...} as Dewarper.lens takes it,
        mount=(tilt, roll), resize=True; informat/outformat by
        name with in_size/out_size=(w, h) for frames in those formats (the
        array's bytes are its planes, packed), matrix/range 0 or 1."""
        h, w = frame.shape[:2]
        c = 1 if frame.ndim == 2 else frame.shape[2]
        oh, ow = out_shape[:2]
        oc = 1 if len(out_shape) == 2 else out_shape[2]
        if "in_size" in settings:
            w, h = settings.pop("in_size")
        if "out_size" in settings:
            ow, oh = settings.pop("out_size")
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
            elif key in ("informat", "outformat"):
                args.append(f"{key}={FORMAT_NUMBERS[value]}")
            elif key in ("maxres", "resize"):
                args.append(f"{key}={int(bool(value))}")
            elif key == "preset":
                view, cameras = value
                cams = "/".join(",".join(repr(float(v)) for v in cam) for cam in cameras)
                args.append(f"preset={VIEW_NUMBERS[view]}:{cams}")
            elif key == "lens":
                args.append(lens_argument(value))
                if value.get("table"):
                    args.append("table=" + "/".join(f"{a!r},{r!r}" for a, r in value["table"]))
            elif key == "mount":
                args.append(f"mount={float(value[0])!r},{float(value[1])!r}")
            elif key == "ptz":
                for index, cam in value:
                    args.append(f"ptz={index}:" + ",".join(repr(float(v)) for v in cam))
            else:
                args.append(f"{key}={value}")
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode == 1 and " returned " in done.stderr:
            call, code = done.stderr.split("oracle: ")[1].split(" returned ")
            raise OracleRefused(call, int(code))
        if done.returncode != 0:
            raise RuntimeError(f"oracle failed: {done.stderr}")
        return np.fromfile(dst, dtype=np.uint8).reshape(out_shape)


@pytest.fixture
def oracle(tmp_path):
    program = os.environ.get("DEWARPING_ORACLE")
    if not program:
        pytest.skip("DEWARPING_ORACLE is not set (run the tests through ctest)")
    return Oracle(program, str(tmp_path))
