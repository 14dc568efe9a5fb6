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
       "GetPanTiltByInputXY", "ResizeImage", "Texts", "Lifecycle", "Update2",
       "SetInputFrame", "SetOutputFrame",
       "SetLens", "GetLens", "ClearLens", "SetMountCorrection", "FindImageCircle",
       "LensFromOnvif", "ThreadLimit", "CInterface", "Threads", "LayoutQueries"]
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


FORMATS = ["RGB24", "BGR24", "RGBA", "BGRA", "GRAY8", "NV12", "I420"]
STRIDE_SPECIAL = {"short": 160, "zero": 161, "negative": 162, "int_min": 163, "int_max": 164,
                  "huge": 165, "double": 166, "one": 167}


def frame(fmt, w, h, pads=(3, 5, 7), matrix=0, full=0, guard=0, planes=None, null_record=False,
          big=False):
    """A SetInputFrame/SetOutputFrame record: w x h in 16 .. 135 x 16 .. 115
    (even unless odd is asked for; big: even sizes 16 .. 526, for the circle
    search), rows padded by pads[k] (0 .. 7) or a special stride by name;
    planes[k] is "own", "null" or ("other", plane, offset). Ends with the
    byte that may make the record null."""
    if big:
        assert 16 <= w <= 526 and 16 <= h <= 526 and w % 2 == 0 and h % 2 == 0
        b = [FORMATS.index(fmt), matrix | full << 1, 0, (w - 16) // 2, (h - 16) // 2, guard]
    else:
        assert 16 <= w < 136 and 16 <= h < 116
        odd = w % 2 or h % 2
        b = [FORMATS.index(fmt), matrix | full << 1, 190 if odd else 0, w - 16, h - 16, guard]
    planes = planes or ["own"] * 3
    for pad, where in zip(pads, planes):
        b.append(STRIDE_SPECIAL[pad] if isinstance(pad, str) else pad)
        if where == "own":
            b.append(0)
        elif where == "null":
            b.append(255)
        else:
            _, plane, offset = where
            b += [next(v for v in range(232, 255) if v % 3 == plane), offset]
    b.append(254 if null_record else 0)
    return b


def lens(projection, fov, points=4, slack=0, spoil=None, factor=None):
    """A plausible SetLens record about the input's centre: projection (6:
    table), field of view 120 .. 375, a table of `points` samples (2 .. 64,
    or a hostile count by name) whose last one lies `slack` sixteenths of a
    degree past half the field; spoil = (value byte, index) puts a special
    value (0 NaN, 1 inf, 2 -inf, 3 1e308) into a table angle."""
    hostile = {"0": 0, "1": 1, "-1": 2, "65": 3, "int_min": 4, "int_max": 5, "1000": 6}
    b = [projection, 0, 128, 128, 150, fov - 120]
    b += [0] if factor is None else [200, factor]
    b += [128] * 4
    b += [points - 2] if isinstance(points, int) else [224, hostile[points]]
    b += [64 + slack, 7]
    b += [0] if spoil is None else [204, spoil[1], spoil[0]]
    return b


def onvif(count, last=80, edge=128, offset=(128, 128), spoil=None, size=None, square=True):
    """A LensFromOnvif call: `count` plausible points (0 .. 70, or a hostile
    count by name) to `last` degrees (60 .. 123), offsets in 512ths, the
    input's size or a hostile one (indices into -1, 1, 16, 8192, ...);
    spoil = (value byte, index, radius?) makes one point special."""
    hostile = {"0": 0, "1": 1, "-1": 2, "65": 3, "int_min": 4, "int_max": 5, "1000": 6}
    b = [0, offset[0], offset[1]]
    b += [count] if isinstance(count, int) else [230, hostile[count]]
    b += [0, int((last - 60) * 4), 7, edge]
    n = count if isinstance(count, int) else {"0": 0, "1": 1, "-1": 0, "65": 65,
                                              "int_min": 0, "int_max": 70, "1000": 70}[count]
    if n > 0:
        b += [0] if spoil is None else [200, spoil[1], spoil[2], spoil[0]]
    b += [0] if size is None else [200, size[0], size[1]]
    b += [0] if square else [200, 0]
    b += [0]  # neither pointer null
    return b


def circle(fmt, w, h, disc=(64, 64, 120), pads=(3, 5, 7), null=0):
    """A FindImageCircle call: a w x h frame (even, up to 526) with a disc
    drawn at fractions 0.3 + b / 640 of the size, radius 0.1 + b / 600 of
    the smaller side (disc None: noise only)."""
    b = [0] + list(disc) if disc else [255]
    return b + frame(fmt, w, h, pads=pads, big=True)[:-1] + [null]


MIRROR = ["Position", "View", "Quality", "Threads", "SetLens", "GetLens", "ClearLens", "Mount",
          "InputFrame", "OutputFrame", "Buffers", "Update", "SetPtz", "GetPtz", "Presets",
          "ZoomLimits", "Queries", "Nulls", "Lifecycle", "Texts", "Camera", "Onvif", "Circle"]


def session(*calls):
    """A script for one of the threads of the Threads operation: calls are
    (name, bytes) pairs; the script is prefixed by its length."""
    names = ["Position", "View", "Quality", "Threads", "Frame", "Frame2", "Update", "Ptz", "Lens"]
    b = []
    for name, args in calls:
        b.append(names.index(name))
        b.extend(args)
    assert len(b) < 256
    return [len(b)] + b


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

    def frames(self, position, view, quality, inp, out):
        self.op("SetCameraPosition", small(position))
        self.op("SetViewQuality", small(quality))
        self.op("SetViewType", small(view))
        self.op("SetInputFrame", inp)
        self.op("SetOutputFrame", out)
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

    def c(self, name, *args):
        """One call through the C interface and its C++ twin."""
        return self.op("CInterface", [MIRROR.index(name)], *args)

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
    # The frame setters: format pairs on padded planes, then refusals.
    s["frames-nv12-quad"] = (Seed().frames(CEILING, QUAD, 1, frame("NV12", 130, 66),
                                           frame("NV12", 64, 48, pads=(1, 3, 0)))
                             .op("Update").ptz(QUAD, 2, 0.25, 0.5, 1.66).op("Update"))
    s["frames-i420-to-rgba"] = (Seed().frames(WALL, P2, 0, frame("I420", 100, 80, matrix=1),
                                              frame("RGBA", 72, 54))
                                .op("Update").op("SetViewQuality", small(1)).op("Update"))
    s["frames-rgb-padded"] = (Seed().frames(CEILING, DPANO, 1, frame("RGB24", 121, 97),
                                            frame("RGBA", 51, 37, pads=(5, 0, 0)))
                              .op("Update").ptz(DPANO, 0, 0.25, 0.5, 1.0).op("Update"))
    s["frames-bgra-whole-circle"] = (Seed().frames(FLOOR, V360, 0, frame("BGRA", 50, 38),
                                                   frame("BGR24", 50, 38))
                                     .op("Update").op("SetOutputFrame", frame("BGR24", 34, 18))
                                     .op("Update"))
    s["frames-gray"] = (Seed().frames(WALL, SPANO, 1, frame("GRAY8", 96, 64, full=1),
                                      frame("GRAY8", 80, 30))
                        .op("Update").op("SetInputFrame", frame("NV12", 96, 64)).op("Update"))
    s["frames-bad-strides"] = (Seed().frames(CEILING, R3, 1, frame("RGB24", 90, 60),
                                             frame("RGB24", 48, 32))
                               .op("Update")
                               .op("SetInputFrame", frame("RGB24", 90, 60, pads=("short", 0, 0)))
                               .op("SetInputFrame", frame("NV12", 90, 60, pads=(0, "negative", 0)))
                               .op("SetOutputFrame", frame("I420", 48, 32, pads=(0, 0, "int_max")))
                               .op("SetOutputFrame", frame("GRAY8", 48, 32, pads=("huge", 0, 0)))
                               .op("Update"))
    s["frames-overlap"] = (Seed().frames(CEILING, QUAD, 0, frame("RGBA", 64, 48),
                                         frame("RGBA", 32, 24))
                           .op("Update")
                           .op("SetOutputFrame", frame("GRAY8", 16, 16,
                                                       planes=[("other", 0, 17), "own", "own"]))
                           .op("SetInputFrame", frame("NV12", 40, 30,
                                                      planes=["own", ("other", 0, 3), "own"]))
                           .op("Update"))
    s["frames-null-and-odd"] = (Seed().frames(WALL, SRECT, 1, frame("I420", 64, 64),
                                              frame("BGRA", 40, 40))
                                .op("Update")
                                .op("SetInputFrame", frame("I420", 64, 64,
                                                           planes=["own", "own", "null"]))
                                .op("SetOutputFrame", frame("NV12", 41, 40))
                                .op("SetOutputFrame", frame("RGBA", 40, 40, null_record=True))
                                .op("Update"))
    s["frames-mixed-setters"] = (Seed().setup(CEILING, QUAD, 1, (640, 480), 3, (320, 240), 4)
                                 .op("Update").op("SetOutputFrame", frame("RGBA", 100, 50))
                                 .op("Update")
                                 .op("SetInputParams", input_size(320, 240), bpp(3), [0], [0], [0])
                                 .op("Update"))
    s["lens-quad"] = (Seed().setup(CEILING, QUAD, 1, (1280, 960), 3, (1280, 960), 4)
                      .op("SetLens", lens(2, 200), [0]).op("SetMountCorrection", [0], [135], [121])
                      .op("Update").ptz(QUAD, 1, 0.25, 0.5, 1.66).op("Update").queries(1)
                      .op("GetLens", [0]).op("ClearLens").op("Update"))
    s["lens-panoramas"] = (Seed().setup(CEILING, DPANO, 1, (800, 600), 3, (640, 480), 4)
                           .op("SetLens", lens(3, 220), [0]).op("Update")
                           .op("SetCameraPosition", small(WALL))
                           .op("SetViewType", small(SPANO)).op("Update")
                           .op("FindImageCircle", circle("RGB24", 96, 96)))
    # Table lenses of 2 .. 64 samples, short of the field's edge, hostile
    # counts, a NaN sample.
    s["lens-tables"] = (Seed().setup(CEILING, QUAD, 1, (640, 480), 3, (320, 240), 4)
                        .op("SetLens", lens(200, 190, points=2), [0]).op("Update")
                        .op("SetLens", lens(200, 200, points=64), [0]).op("Update")
                        .op("SetLens", lens(200, 180, points=17, factor=80), [0])
                        .op("SetViewType", small(DPANO)).op("Update")
                        .op("SetLens", lens(200, 200, points=3, slack=-32), [0])
                        .op("SetLens", lens(200, 200, points="65"), [0])
                        .op("SetLens", lens(200, 200, points="int_min"), [0])
                        .op("SetLens", lens(200, 200, points=9, spoil=(0, 4)), [0])
                        .op("GetLens", [0]).op("Update"))
    # ONVIF descriptions: plausible ones of 1 .. 70 points, taken as the lens,
    # then none, hostile counts, a NaN point and hostile frame sizes.
    s["onvif"] = (Seed().setup(CEILING, SRECT, 1, (800, 600), 3, (640, 480), 4)
                  .op("LensFromOnvif", onvif(8), [0]).op("Update")
                  .op("LensFromOnvif", onvif(64, last=95, offset=(140, 120)), [0])
                  .op("SetViewType", small(QUAD)).op("Update")
                  .op("Update"))
    for d in [onvif(2), onvif(0), onvif(65), onvif(70), onvif("int_max"), onvif("-1"),
              onvif(12, spoil=(0, 5, 1)), onvif(12, size=(0, 1)), onvif(5, square=False)]:
        s["onvif"].op("LensFromOnvif", d, [200])  # checked, not taken
    s["onvif"].op("Update")
    # The thread cap: every accepted value reads back, negative ones refused.
    s["thread-limit"] = (Seed().setup(CEILING, QUAD, 1, (1280, 960), 3, (1280, 960), 4)
                         .op("ThreadLimit", [1]).op("Update").op("ThreadLimit", [9])
                         .op("Update").op("ThreadLimit", [10]).op("ThreadLimit", [11])
                         .op("ThreadLimit", [3]).op("Update").op("ThreadLimit", [0]))
    # The circle search on every format, padded and odd strides, noise only.
    cs = Seed()
    for fmt, w, h in [("NV12", 320, 240), ("I420", 200, 160), ("RGBA", 256, 256),
                      ("BGRA", 180, 120), ("BGR24", 300, 200), ("GRAY8", 526, 400),
                      ("RGB24", 160, 160)]:
        cs.op("FindImageCircle", circle(fmt, w, h))
    cs.op("FindImageCircle", circle("GRAY8", 100, 80, disc=None))
    cs.op("FindImageCircle", circle("NV12", 64, 64, pads=(0, "short", 0)))
    cs.op("FindImageCircle", circle("RGB24", 64, 64, null=254))
    s["circle-formats"] = cs
    # The C interface against its C++ twin: a session through frames and
    # buffers, the queries, the lens members, null arguments and a release.
    s["c-interface"] = (Seed().c("Position", small(CEILING)).c("Quality", small(1))
                        .c("View", small(QUAD)).c("Threads", [0], [2])
                        .c("InputFrame", frame("NV12", 128, 96))
                        .c("OutputFrame", frame("RGBA", 64, 48))
                        .c("Update").c("SetPtz", small(QUAD), small(1), dbl(0.25), dbl(0.5),
                                       dbl(1.66), [0, 0, 0, 0], [0])
                        .c("Update").c("GetPtz", small(QUAD), small(1), [0])
                        .c("Presets", small(QUAD), *[dbl(0.25) + dbl(0.5) + dbl(1.0)] * 8)
                        .c("ZoomLimits", dbl(0.5), dbl(10.0))
                        .c("Queries", small(5), small(3), small(1), [12], small(10), small(10),
                           small(5), small(4), small(CEILING), dbl(1.0))
                        .c("Nulls").c("Texts", [0], small(3), small(0))
                        .c("SetLens", lens(2, 200), [0]).c("GetLens", [0]).c("Update")
                        .c("Mount", [0], [150], [0], [110]).c("Update")
                        .c("Onvif", onvif(8)).c("Circle", circle("I420", 128, 96))
                        .c("ClearLens").c("Camera", dbl(0.5), dbl(0.5), [0], [0])
                        .c("Buffers", input_size(320, 240), bpp(3), [120], bpp(4))
                        .c("Update").c("Lifecycle", [1]).c("Nulls").c("Update")
                        .c("Lifecycle", [0]).c("View", small(V360)).c("Update"))
    # Three objects on three threads at once, each its own session.
    def frames_session(view, fin, fout, position=CEILING):
        return session(("Position", small(position)), ("View", small(view)),
                       ("Threads", [0]), ("Frame", [0] + fin[:-1]), ("Frame", [1] + fout[:-1]),
                       ("Update", []), ("Ptz", small(view) + small(0) + dbl(0.25) + dbl(0.5) +
                                        dbl(1.66)),
                       ("Update", []), ("Lens", lens(200, 190, points=6)), ("Update", []))
    s["threads"] = (Seed().op("Threads", [1],
                              frames_session(QUAD, frame("NV12", 128, 96), frame("RGBA", 96, 72)),
                              frames_session(DPANO, frame("RGB24", 120, 90),
                                             frame("I420", 100, 50)),
                              frames_session(P2, frame("BGRA", 100, 76), frame("GRAY8", 80, 60),
                                             position=WALL)))
    # SelectView of a preset-only view, then the layout queries on it and on
    # the whole frame of a wall camera.
    s["layout-queries"] = (Seed().frames(CEILING, QUAD, 1, frame("NV12", 64, 48),
                                         frame("RGBA", 96, 54))
                           .op("LayoutQueries", [0], [1], [R8 + 1], [R8 + 1], [1], [0], [0],
                               [10], [0], [0], small(0), dbl(1.0))
                           .op("Update")
                           .op("LayoutQueries", [0], [3], [V360 + 1], [P3 + 1], [3], [1], [0],
                               [3], [1], [0], small(1), dbl(0.5))
                           .op("Update"))
    return s


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    for name, seed in seeds().items():
        with open(os.path.join(here, "seed-" + name), "wb") as f:
            f.write(bytes(seed.b))


if __name__ == "__main__":
    main()
