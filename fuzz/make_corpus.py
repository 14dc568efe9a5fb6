#!/usr/bin/env python3
"""Writes the seed scripts of fuzz/corpus/ in the format read by
dewarp_fuzzer.cpp: one operation byte, then its argument bytes. Each seed is
a host session that reaches one view (or one refusal) with a few camera moves,
queries and frames, so that mutation starts from deep states.

    python3 fuzz/make_corpus.py   # rewrites fuzz/corpus/seed-*
"""
import os

OPS = ["SetCameraPosition", "SetViewType", "SetViewQuality", "SetInputParams",
       "SetOutputParams", "SetCameraMaxResolution", "SetFishEyeCameraParameters",
       "Update", "SetPtzPosition", "GetPtzPosition", "SetZoomLimits", "GetZoomLimits",
       "SetPreset", "GetPreset", "GetSubViewIndex", "GetBorderPoints",
       "GetPanTiltByInputXY", "ResizeImage", "Texts", "Lifecycle", "Update2"]
OP = {name: i for i, name in enumerate(OPS)}

INPUTS = [(320, 240), (640, 480), (640, 360), (720, 480), (800, 600), (1024, 768),
          (1280, 1024), (1280, 960), (1280, 720), (1600, 1200), (1920, 1080),
          (2048, 1536), (2560, 2048)]
COMMON = [(320, 120), (320, 240), (640, 240), (640, 480), (800, 300), (800, 600),
          (960, 480), (960, 720)]
LARGE = [(1024, 384), (1024, 768), (1280, 480), (1280, 960), (1600, 600), (1600, 1200),
         (1920, 960), (1920, 1440), (2048, 768), (2048, 1536)]
DOUBLES = {0.0: 0, 1.0: 1, 0.5: 2, 0.25: 3, -0.25: 4, 0.498: 5, 1.66: 6, -1.0: 7, -5.0: 8,
           7.3: 9, -3.0: 10, 4.0: 11, 0.1: 12, 0.01: 13, 20.0: 14, 10.0: 15, 1e9: 16,
           "nan": 23, "inf": 21, "-inf": 22, 1e308: 18, 0.999: 29, 2560.0: 26}


def small(v):  # SmallInt: -2 .. 17 in one byte
    assert -2 <= v <= 17
    return [v + 2]


def dbl(v):
    return [DOUBLES[v]]


def input_size(w, h):
    i = INPUTS.index((w, h))
    if i < 5:
        return [i]
    return [next(s for s in range(150, 200) if s % 13 == i)]


def output_size(w, h, same=False):
    if same:
        return [0]
    if (w, h) in COMMON:
        return [next(s for s in range(60, 120) if s % 8 == COMMON.index((w, h)))]
    small_sizes = [(160, 120), (240, 180), (480, 240), (480, 360)]
    if (w, h) in small_sizes:
        return [next(s for s in range(120, 150) if s % 4 == small_sizes.index((w, h)))]
    return [next(s for s in range(150, 200) if s % 10 == LARGE.index((w, h)))]


def resize(sw, sh, dw, dh, b, bilinear, guards=(0, 0)):
    """Sizes -3 .. 66 each, the same bytes per pixel on both sides."""
    return [sw + 3, sh + 3, dw + 3, dh + 3, b, 0, guards[0], guards[1], 0] + small(bilinear)


def bpp(b):
    return [0 if b == 3 else 1]


class Seed:
    def __init__(self):
        self.b = []

    def op(self, name, *args):
        self.b.append(OP[name])
        for a in args:
            self.b.extend(a)
        return self

    def setup(self, position, view, quality, inp, inbpp, out, outbpp, guard=0):
        self.op("SetCameraPosition", small(position))
        self.op("SetViewQuality", small(quality))
        self.op("SetViewType", small(view))
        self.op("SetInputParams", input_size(*inp), bpp(inbpp), [guard], [0], [0])
        same = out == inp
        self.op("SetOutputParams", output_size(*out, same=same), bpp(outbpp), [guard], [0], [0])
        return self

    def ptz(self, view, index, pan, tilt, zoom):
        return self.op("SetPtzPosition", small(view), small(index), dbl(pan), dbl(tilt),
                       dbl(zoom), [0, 0, 0, 0], [0])

    def preset(self, view, records):
        self.op("SetPreset", small(view), [0])
        for pan, tilt, zoom in records:
            self.b.extend(dbl(pan) + dbl(tilt) + dbl(zoom) + small(0) + small(0))
        self.b.append(0)  # not a null pointer
        return self

    def queries(self, index):
        self.op("GetPtzPosition", small(3), small(index), [0])
        self.op("GetSubViewIndex", small(5), small(3))
        self.op("GetBorderPoints", small(index), [0], small(10), [0])
        self.op("GetPreset", [0])
        return self


CEILING, FLOOR, WALL = 0, 1, 2
V360, SPANO, DPANO, QUAD, SRECT, R3, P2, R8, P3 = range(9)


def seeds():
    s = {}
    s["quad"] = (Seed().setup(CEILING, QUAD, 1, (1280, 960), 3, (1280, 960), 4)
                 .op("Update").ptz(QUAD, 1, 0.25, 4.0, 20.0).op("Update").queries(1))
    s["quad-nearest-floor"] = (Seed().setup(FLOOR, QUAD, 0, (640, 480), 4, (320, 240), 3)
                               .op("Update").ptz(QUAD, 3, -5.0, -3.0, 0.01).op("Update"))
    s["double-panorama"] = (Seed().setup(CEILING, DPANO, 1, (800, 600), 3, (640, 480), 4)
                            .op("Update").ptz(DPANO, 1, 0.25, 0.5, 1.0).op("Update")
                            .ptz(DPANO, 0, 0.999, 0.5, 1.0).op("Update"))
    s["wall-panorama"] = (Seed().setup(WALL, SPANO, 1, (1280, 720), 3, (960, 480), 4)
                          .op("Update").op("SetFishEyeCameraParameters", dbl(1.0), dbl(1.0))
                          .op("SetViewQuality", small(0)).op("Update"))
    s["wall-2rect"] = (Seed().setup(WALL, P2, 1, (1024, 768), 4, (1024, 768), 4)
                       .op("Update").ptz(P2, 0, 7.3, 4.0, 10.0).op("Update").queries(0))
    s["3rect"] = (Seed().setup(CEILING, R3, 1, (640, 360), 3, (480, 360), 3)
                  .op("Update").ptz(R3, 2, 0.5, 0.25, 1.66).op("Update").queries(2))
    s["8rect-preset-nan"] = (Seed().setup(CEILING, SRECT, 1, (800, 600), 3, (800, 600), 4)
                             .preset(R8, [("nan", 0.5, 1.0), ("inf", "nan", 1e9)] +
                                     [(0.25, 0.5, -1.0)] * 6).op("Update"))
    s["wall-3rect-preset"] = (Seed().setup(WALL, SRECT, 0, (720, 480), 3, (720, 480), 3)
                              .preset(P3, [(0.25, 0.5, 1.66)] * 3).op("Update")
                              .ptz(P3, 2, 0.999, 0.0, 20.0).op("Update"))
    s["largest-output"] = (Seed().setup(CEILING, QUAD, 1, (2560, 2048), 3, (2560, 2048), 4)
                           .op("Update").op("SetViewType", small(V360)).op("Update"))
    s["one-byte-pixels"] = (Seed().op("SetCameraPosition", small(CEILING))
                            .op("SetViewType", small(QUAD))
                            .op("SetInputParams", input_size(320, 240), [201], [0], [0], [0])
                            .op("SetOutputParams", [0], [200], [1], [0], [0]).op("Update"))
    s["shrink"] = (Seed().setup(CEILING, QUAD, 1, (2048, 1536), 4, (800, 600), 4).op("Update")
                   .preset(R8, [(0.25, 0.5, 1.0)] * 8)
                   .op("SetInputParams", input_size(1280, 720), bpp(3), [0], [0], [0])
                   .op("Update"))
    s["maxres"] = (Seed().op("SetCameraMaxResolution", [0])
                   .setup(CEILING, QUAD, 1, (1920, 1080), 3, (1280, 960), 4).op("Update")
                   .ptz(QUAD, 0, 0.5, 0.5, 2560.0).op("Update"))
    s["whole-circle"] = (Seed().setup(WALL, V360, 0, (1600, 1200), 4, (800, 600), 3)
                         .op("Update").op("SetOutputParams", [0], bpp(4), [1], [0], [0])
                         .op("Update"))
    s["resize"] = (Seed().op("ResizeImage", resize(14, 6, 37, 9, 3, bilinear=1))
                   .op("ResizeImage", resize(1, 1, 63, 63, 4, bilinear=0))
                   .op("ResizeImage", resize(2, 50, 0, 7, 1, bilinear=1))
                   .op("ResizeImage", resize(40, 30, 20, 15, 2, bilinear=1, guards=(1, 1))))
    s["zoom-limits"] = (Seed().setup(CEILING, SRECT, 1, (640, 480), 3, (640, 480), 4)
                        .op("SetZoomLimits", dbl(0.01), dbl(20.0)).ptz(SRECT, 0, 0.5, 0.5, 0.01)
                        .op("Update").op("SetZoomLimits", dbl(20.0), dbl(0.01))
                        .ptz(SRECT, 0, 0.25, 0.25, 1.0).op("Update").op("GetZoomLimits"))
    return s


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    for name, seed in seeds().items():
        with open(os.path.join(here, "seed-" + name), "wb") as f:
            f.write(bytes(seed.b))


if __name__ == "__main__":
    main()
