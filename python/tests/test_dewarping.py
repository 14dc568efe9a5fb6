"""The dewarping module against the C++ library it wraps."""

import threading

import numpy as np
import pytest

import dewarping
from conftest import seeded_frame

# (position, view, quality, input (w, h, channels), output (w, h, channels), extra settings)
CASES = [
    ("ceiling", "quad", 1, (1280, 960, 3), (1280, 960, 3), {}),
    ("ceiling", "quad", 0, (640, 480, 3), (640, 480, 4), {}),
    ("floor", "360-3rect", 1, (640, 480, 4), (640, 480, 4), {}),
    ("ceiling", "double-panorama", 1, (1280, 960, 3), (1024, 384, 4), {}),
    ("ceiling", "single", 1, (1920, 1080, 3), (1280, 960, 3), {"maxres": True}),
    ("ceiling", "360", 1, (1280, 960, 4), (640, 480, 3), {}),
    ("floor", "360", 0, (640, 480, 3), (640, 480, 4), {}),
    ("wall", "panorama", 1, (1280, 720, 3), (1280, 720, 3), {}),
    ("wall", "panorama", 0, (800, 600, 4), (640, 480, 3), {"center": (390.0, 310.0)}),
    ("wall", "panorama-2rect", 1, (640, 480, 3), (640, 480, 4), {}),
    ("wall", "single", 1, (800, 600, 3), (640, 480, 3), {}),
    ("ceiling", "quad", 1, (1024, 768, 3), (800, 600, 3),
     {"zoom": (0.5, 20.0), "ptz": [(1, (0.3, 1.7, 25.0)), (2, (0.9, 0.2, 0.7))]}),
    ("ceiling", "quad", 1, (640, 480, 3), (640, 480, 3),
     {"preset": ("360-8rect", [(i / 8, 0.5, 2.0) for i in range(8)])}),
    ("wall", "panorama-2rect", 1, (640, 480, 4), (640, 480, 4),
     {"ptz": [(0, (0.2, 0.6, 3.0))]}),
]


def make_dewarper(position, view, quality, out, extra):
    dw = dewarping.Dewarper(position=position, view=view, quality=quality,
                            out_size=out[:2], max_resolution=extra.get("maxres", False),
                            center=extra.get("center"), zoom_limits=extra.get("zoom"))
    if "preset" in extra:
        dw.set_preset(*extra["preset"])
    return dw


def shape_of(size):
    w, h, c = size
    return (h, w, c)


@pytest.mark.parametrize("position,view,quality,size,out,extra", CASES)
def test_output_equals_the_library(oracle, position, view, quality, size, out, extra):
    frame = seeded_frame(*shape_of(size)[:2], size[2])
    dw = make_dewarper(position, view, quality, out, extra)
    result = dw(frame, out=np.zeros(shape_of(out), np.uint8))
    if "ptz" in extra:
        for index, (pan, tilt, zoom) in extra["ptz"]:
            dw.set_ptz(index, pan=pan, tilt=tilt, zoom=zoom)
        result = dw(frame, out=result)
    expected = oracle(frame, shape_of(out), position=position, view=view, quality=quality,
                      **extra)
    np.testing.assert_array_equal(result, expected)


def test_a_new_output_each_call_and_a_reused_one_agree():
    frame = seeded_frame(480, 640, 3)
    dw = dewarping.Dewarper(view="quad")
    first = dw(frame)
    assert first.shape == frame.shape and first.flags.c_contiguous
    out = np.empty_like(frame)
    assert dw(frame, out=out) is out
    np.testing.assert_array_equal(out, first)
    four = dw(frame, out=np.empty((480, 640, 4), np.uint8))  # bgr24 in, bgra out
    np.testing.assert_array_equal(four[..., :3], first)
    assert (four[..., 3] == 255).all()


def test_a_row_crop_is_read_in_place():
    # Rows 100..579 of a taller picture: packed rows, so no copy is needed, and
    # what the library reads is the base array's memory at call time.
    base = seeded_frame(700, 640, 3, seed=3)
    crop = base[100:580]
    assert crop.base is base
    dw = dewarping.Dewarper(view="quad")
    out = np.empty_like(crop)
    before = dw(crop, out=out).copy()
    np.testing.assert_array_equal(before, dw(base[100:580].copy()))
    base[100:580] = seeded_frame(480, 640, 3, seed=4)
    after = dw(crop, out=out)
    assert not np.array_equal(before, after)
    np.testing.assert_array_equal(after, dw(base[100:580].copy()))


def test_a_read_only_frame_is_read_and_left_alone():
    frame = seeded_frame(480, 640, 3)
    kept = frame.copy()
    frame.flags.writeable = False
    dewarping.Dewarper(view="quad")(frame)
    np.testing.assert_array_equal(frame, kept)


GOOD = seeded_frame(480, 640, 3)

# (what is wrong, frame, out, dewarper keywords, exception)
REFUSED_ARGUMENTS = [
    ("float frame", GOOD.astype(np.float32), None, {}, TypeError),
    ("uint16 frame", GOOD.astype(np.uint16), None, {}, TypeError),
    ("a list", GOOD.tolist(), None, {}, TypeError),
    ("two channels", GOOD[..., :2].copy(), None, {}, ValueError),
    ("one dimension", GOOD.reshape(-1), None, {}, ValueError),
    ("rgb24 with four channels", np.zeros((480, 640, 4), np.uint8), None,
     {"in_format": "rgb24"}, ValueError),
    ("float out", GOOD, np.zeros((480, 640, 3), np.float32), {}, TypeError),
    ("out of two channels", GOOD, np.zeros((480, 640, 2), np.uint8), {}, ValueError),
    ("read-only out", GOOD, np.zeros((480, 640, 3), np.uint8), {"_readonly": True},
     ValueError),
    ("out not of out_size", GOOD, np.zeros((480, 640, 3), np.uint8),
     {"out_size": (320, 240)}, ValueError),
    ("out sharing the frame", GOOD, None, {"_alias": True}, dewarping.DewarpingError),
    ("reversed rows", GOOD[::-1], None, {}, ValueError),
    ("every other pixel", seeded_frame(480, 1280, 3)[:, ::2], None, {}, ValueError),
    ("planar channels", np.moveaxis(seeded_frame(3, 480, 640, 1), 0, -1), None, {},
     ValueError),
]


@pytest.mark.parametrize("what,frame,out,keywords,error", REFUSED_ARGUMENTS,
                         ids=[r[0] for r in REFUSED_ARGUMENTS])
def test_refused_arrays(what, frame, out, keywords, error):
    keywords = dict(keywords)
    readonly = keywords.pop("_readonly", False)
    alias = keywords.pop("_alias", False)
    dw = dewarping.Dewarper(view="quad", **keywords)
    if readonly:
        out.flags.writeable = False
    if alias:
        frame = frame.copy()
        out = frame
    with pytest.raises(error):
        dw(frame, out=out)


def _refuse(action):
    def run():
        dw = dewarping.Dewarper(view="quad")
        action(dw)
    return run


# (what, action, expected code)
LIBRARY_REFUSALS = [
    ("input below 16 x 16", lambda dw: dw(seeded_frame(8, 8, 3)),
     dewarping.RESULT_INVALID_IMAGE_RANGE),
    ("output wider than 8192",
     lambda dw: dw(GOOD, out=np.zeros((16, 8200, 3), np.uint8)),
     dewarping.RESULT_INVALID_IMAGE_RANGE),
    ("quad on a wall", lambda dw: setattr(dw, "position", "wall") or setattr(dw, "view", "quad"),
     dewarping.RESULT_INVALID_VIEW_TYPE),
    ("preset-only view of a wall on the ceiling",
     lambda dw: setattr(dw, "view", "panorama-3rect"), dewarping.RESULT_INVALID_VIEW_TYPE),
    ("position 3", lambda dw: setattr(dw, "position", 3), dewarping.RESULT_INVALID_CAMERA_POSITION),
    ("camera 4 of the quad", lambda dw: dw.set_ptz(4, pan=0.1, tilt=0.5, zoom=2),
     dewarping.RESULT_INVALID_DISPLAY_INDEX),
    ("camera -1 of the quad", lambda dw: dw.set_ptz(-1, pan=0.1, tilt=0.5, zoom=2),
     dewarping.RESULT_INVALID_DISPLAY_INDEX),
    ("zoom minimum 0", lambda dw: setattr(dw, "zoom_limits", (0, 5)),
     dewarping.RESULT_INVALID_INPUT),
    ("zoom maximum above 20", lambda dw: setattr(dw, "zoom_limits", (0.5, 20.5)),
     dewarping.RESULT_INVALID_INPUT),
    ("point outside the output",
     lambda dw: dw(GOOD) is None or dw.subview_at(-1, -1), dewarping.RESULT_INVALID_INPUT),
    ("outline before any frame", lambda dw: dw.border_points(0), dewarping.RESULT_INVALID_INPUT),
    ("outline of camera 4", lambda dw: dw(GOOD) is None or dw.border_points(4),
     dewarping.RESULT_INVALID_DISPLAY_INDEX),
    ("outline of the double panorama",
     lambda dw: setattr(dw, "view", "double-panorama") or dw(GOOD) is None or dw.border_points(0),
     dewarping.RESULT_INVALID_VIEW_TYPE),
    ("threads below 0", lambda dw: setattr(dw, "threads", -1),
     dewarping.RESULT_INVALID_PARAMETER_TYPE),
    ("preset of the 360 view", lambda dw: dw.set_preset("360", []),
     dewarping.RESULT_INVALID_INPUT),
    ("panorama-3rect on the ceiling",
     lambda dw: dw.set_preset("panorama-3rect", [(0.5, 0.5, 1)] * 3) or dw(GOOD),
     dewarping.RESULT_INVALID_VIEW_TYPE),
]


@pytest.mark.parametrize("what,action,code", LIBRARY_REFUSALS,
                         ids=[r[0] for r in LIBRARY_REFUSALS])
def test_library_refusals_raise_with_their_code(what, action, code):
    with pytest.raises(dewarping.DewarpingError) as caught:
        _refuse(action)()
    assert caught.value.code == code
    assert caught.value.text and caught.value.text in str(caught.value)
    assert isinstance(caught.value, RuntimeError)


def test_a_refused_frame_leaves_the_stream_working():
    dw = dewarping.Dewarper(view="quad")
    good = dw(GOOD).copy()
    with pytest.raises(dewarping.DewarpingError):
        dw(seeded_frame(8, 8, 3))
    np.testing.assert_array_equal(dw(GOOD), good)


def test_ptz_clamps_and_presets_round_trip():
    dw = dewarping.Dewarper(view="quad")
    dw(GOOD)
    dw.set_ptz(1, pan=0.3, tilt=1.7, zoom=25)
    assert dw.get_ptz(1) == dewarping.PTZ(0.3, 1.0, 10.0)
    dw.set_ptz(1, zoom=4.0)  # omitted values kept
    assert dw.get_ptz(1) == (0.3, 1.0, 4.0)
    with pytest.raises(IndexError):
        dw.get_ptz(4)
    view, cameras = dw.get_preset()
    assert view == "quad" and len(cameras) == 4 and cameras[1] == (0.3, 1.0, 4.0)
    other = dewarping.Dewarper(view="360-3rect")
    other.set_preset(view, cameras)
    assert other.view == "quad" and other.get_preset() == (view, cameras)
    with pytest.raises(ValueError):
        other.set_preset("quad", cameras[:3])


def test_double_panorama_turns_by_pan():
    dw = dewarping.Dewarper(view="double-panorama")
    dw.set_ptz(1, pan=0.25)
    assert dw.get_ptz(0).pan == pytest.approx(0.25)


@pytest.mark.parametrize("view,points", [
    ("quad", [0, 1, 1, 2, 3, None]),
    ("360-3rect", [None, 0, 0, 1, 2, None]),
    ("single", [0, 0, 0, 0, 0, 0]),
])
def test_subview_at(view, points):
    dw = dewarping.Dewarper(view=view)
    dw(seeded_frame(960, 1280, 3))
    xy = [(100, 100), (700, 100), (640, 100), (100, 500), (1279, 959), (100, 960)]
    assert [dw.subview_at(x, y) for x, y in xy] == points


def test_border_points_outline_a_subview():
    dw = dewarping.Dewarper(view="quad")
    dw(GOOD)
    points = dw.border_points(1)
    # 320 x 240 rectangles in 20 x 15 tiles: 2 (20 + 15) + 1 points, closed.
    assert points.shape == (71, 2) and points.dtype == np.float32
    np.testing.assert_array_equal(points[0], points[-1])
    assert ((points >= 0) & (points <= [640, 480])).all()


@pytest.mark.parametrize("position,x,y,pan,tilt", [
    ("ceiling", 320, 200, 0.0, 0.3645),
    ("ceiling", 360, 240, 0.25, 0.3645),
    ("ceiling", 320, 280, 0.5, 0.3645),
    ("floor", 320, 200, 0.5, 0.6355),
    ("wall", 420, 240, 0.9204, 0.5),
    ("wall", 320, 200, 0.5, 0.6823),
])
def test_pan_tilt_at(position, x, y, pan, tilt):
    dw = dewarping.Dewarper(position=position)
    assert dw.pan_tilt_at(x, y, size=(640, 480)) == pytest.approx((pan, tilt), abs=1e-4)
    with pytest.raises(ValueError):
        dewarping.Dewarper().pan_tilt_at(x, y)  # no frame yet, no size


@pytest.mark.parametrize("size,out,channels,interpolation", [
    ((640, 480), (320, 240), 3, "bilinear"),
    ((640, 480), (1001, 333), 1, "bilinear"),
    ((97, 61), (640, 480), 4, "nearest"),
    ((320, 240), (160, 120), 2, "nearest"),
])
def test_resize_equals_the_library(oracle, size, out, channels, interpolation):
    image = seeded_frame(size[1], size[0], channels)
    result = dewarping.resize(image, out, interpolation=interpolation)
    shape = (out[1], out[0]) if channels == 1 else (out[1], out[0], channels)
    assert result.shape == shape
    np.testing.assert_array_equal(
        result, oracle(image, shape, resize=True, quality=int(interpolation == "bilinear")))
    again = np.empty_like(result)
    assert dewarping.resize(image, out=again, interpolation=interpolation) is again
    np.testing.assert_array_equal(again, result)


@pytest.mark.parametrize("image,kwargs,error", [
    (GOOD, {}, ValueError),  # neither size nor out
    (GOOD, {"out": np.zeros((10, 10, 4), np.uint8)}, ValueError),
    (GOOD.astype(np.int16), {"size": (4, 4)}, TypeError),
    (GOOD[:, ::2], {"size": (4, 4)}, ValueError),
])
def test_resize_refusals(image, kwargs, error):
    with pytest.raises(error):
        dewarping.resize(image, **kwargs)


STREAMS = [
    ("ceiling", "quad", (1280, 960)),
    ("ceiling", "double-panorama", (1280, 960)),
    ("wall", "panorama-2rect", (640, 480)),
    ("floor", "360-3rect", (800, 600)),
]


def run_stream(position, view, size, frames, results, slot, threads=0):
    dw = dewarping.Dewarper(position=position, view=view, threads=threads)
    out = np.empty_like(frames[0])
    got = []
    for i, frame in enumerate(frames):
        dw.set_ptz(0, pan=0.05 * i) if view != "360" else None
        got.append(dw(frame, out=out).copy())
    results[slot] = got


def test_streams_in_threads_equal_one_at_a_time():
    inputs = [[seeded_frame(h, w, 3, seed=10 * s + i) for i in range(4)]
              for s, (_, _, (w, h)) in enumerate(STREAMS)]
    serial = [None] * len(STREAMS)
    for s, (position, view, size) in enumerate(STREAMS):
        run_stream(position, view, size, inputs[s], serial, s)
    parallel = [None] * len(STREAMS)
    # In parallel each stream keeps to its own thread (or two): the same bytes.
    workers = [threading.Thread(target=run_stream,
                                args=(p, v, z, inputs[s], parallel, s, 1 + s % 2))
               for s, (p, v, z) in enumerate(STREAMS)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    for s in range(len(STREAMS)):
        for a, b in zip(serial[s], parallel[s]):
            np.testing.assert_array_equal(a, b)


def test_one_object_shared_by_threads_takes_turns():
    frames = [seeded_frame(480, 640, 3, seed=s) for s in range(8)]
    dw = dewarping.Dewarper(view="quad")
    expected = [dw(f).copy() for f in frames]
    got = [None] * len(frames)

    def work(k):
        for i in range(k, len(frames), 2):
            for _ in range(3):
                got[i] = dw(frames[i])

    workers = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    for a, b in zip(expected, got):
        np.testing.assert_array_equal(a, b)


def test_properties_read_back():
    dw = dewarping.Dewarper(position="wall", quality="nearest", in_format="rgb24",
                            out_size=(640, 480), center=(320.0, 240.0))
    assert (dw.position, dw.view, dw.quality) == ("wall", "panorama", "nearest")
    assert (dw.in_format, dw.out_format, dw.out_size) == ("rgb24", None, (640, 480))
    assert dw.center == (320.0, 240.0) and dw.zoom_limits == (1.0, 10.0)
    dw.view = "panorama_2rect"
    dw.quality = 1
    assert (dw.view, dw.quality) == ("panorama-2rect", "bilinear")
    with pytest.raises(ValueError):
        dw.view = "sideways"
    with pytest.raises(ValueError):
        dw.in_format = "yuyv422"
    assert "panorama-2rect" in repr(dw)


def test_the_limits_are_the_librarys():
    # The smallest and largest frames the library takes, as the module says them.
    dw = dewarping.Dewarper(view="quad")
    side = dewarping.FRAME_MIN_SIDE
    dw(np.zeros((side, side, 3), np.uint8))
    with pytest.raises(dewarping.DewarpingError) as refused:
        dw(np.zeros((side - 1, side, 3), np.uint8))
    assert refused.value.code == dewarping.RESULT_INVALID_IMAGE_RANGE
    with pytest.raises((ValueError, dewarping.DewarpingError)):
        dewarping.Dewarper(out_size=(dewarping.OUTPUT_MAX_SIDE + 1, 16))(
            np.zeros((side, side, 3), np.uint8))
    assert dewarping.OUTPUT_MAX_PIXELS == 7680 * 4320
