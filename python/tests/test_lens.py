"""Calibrated lenses, the mount correction, the circle finder and the ONVIF
lens description through the module, against the C++ library."""

import numpy as np
import pytest

import dewarping
from conftest import frame_shape, seeded_frame

ONVIF_POINTS = [(45.0, 0.5), (90.0, 0.9), (105.0, 1.0)]

# Lenses as the property hands them back (every key filled in).
LENSES = {
    "equidistant": {"projection": "equidistant", "center": (641.5, 478.0), "radius": 470.0,
                    "fov": 185.0, "pixel_factor": 1.0},
    "equisolid": {"projection": "equisolid", "center": (630.0, 490.25), "radius": 455.0,
                  "fov": 190.0, "pixel_factor": 1.0},
    "stereographic": {"projection": "stereographic", "center": (400.0, 300.0),
                      "radius": 280.0, "fov": 200.0, "pixel_factor": 1.25},
    "orthographic": {"projection": "orthographic", "center": (320.0, 240.0), "radius": 235.0,
                     "fov": 170.0, "pixel_factor": 1.0},
    "polynomial": {"projection": "polynomial", "center": (645.0, 475.0), "radius": 460.0,
                   "fov": 195.0, "pixel_factor": 1.0, "k": (-0.02, 0.003, -0.0004, 0.00002)},
    # The ONVIF worked example's lens on a 1280 x 720 stream.
    "table": {"projection": "table", "center": (671.5, 395.5), "radius": 360.0,
              "fov": 210.0, "pixel_factor": 10 / 9, "table": ONVIF_POINTS},
}


@pytest.mark.parametrize("name", LENSES)
def test_lens_round_trips_through_the_property(name):
    lens = dict(LENSES[name])
    given = {k: v for k, v in lens.items() if not (k == "pixel_factor" and v == 1.0)}
    dw = dewarping.Dewarper(lens=given, mount=(12.5, -3.0))
    assert dw.lens == lens and dw.mount == (12.5, -3.0)
    dw.lens = None
    dw.mount = None
    assert dw.lens is None and dw.mount == (0.0, 0.0)
    dw.lens = given
    assert dw.lens == lens


REFUSED_LENSES = [
    ("no field of view", {"fov": 0.0}),
    ("negative radius", {"radius": -10.0}),
    ("orthographic beyond 180", {"projection": "orthographic", "fov": 200.0}),
    ("pixel factor 0", {"pixel_factor": 0.0}),
    ("table of one point", {"projection": "table", "table": [(95.0, 1.0)]}),
    ("table falling", {"projection": "table", "table": [(45.0, 0.6), (95.0, 0.5)]}),
]


@pytest.mark.parametrize("what,change", REFUSED_LENSES, ids=[r[0] for r in REFUSED_LENSES])
def test_a_refused_lens_raises_and_keeps_the_last(what, change):
    good = LENSES["equidistant"]
    dw = dewarping.Dewarper(lens=good)
    with pytest.raises(dewarping.DewarpingError) as caught:
        dw.lens = {**good, **change}
    assert caught.value.code == dewarping.RESULT_INVALID_LENS == 1011
    assert dw.lens == good


def test_a_refused_lens_says_which_field_and_limit():
    dw = dewarping.Dewarper()
    with pytest.raises(dewarping.DewarpingError) as caught:
        dw.lens = {**LENSES["equidistant"], "pixel_factor": 20.0}
    assert "pixelFactor: outside [1/16, 16]" in str(caught.value)


@pytest.mark.parametrize("lens,error", [
    ({"projection": "fisheye", "center": (1, 1), "radius": 1, "fov": 180}, ValueError),
    ({"center": (1, 1), "radius": 1, "fov": 180}, ValueError),
    ({**LENSES["equidistant"], "focal": 2.0}, ValueError),
    ({**LENSES["polynomial"], "k": (0.1, 0.2)}, ValueError),
    ({**LENSES["table"], "table": [(i + 1.0, i + 1.0) for i in range(65)]}, ValueError),
    ("equidistant", TypeError),
])
def test_malformed_lens_dicts(lens, error):
    with pytest.raises(error):
        dewarping.Dewarper(lens=lens)


def test_a_refused_mount_raises_with_its_code():
    dw = dewarping.Dewarper(mount=(10.0, 5.0))
    with pytest.raises(dewarping.DewarpingError) as caught:
        dw.mount = (91.0, 0.0)
    assert caught.value.code == dewarping.RESULT_INVALID_INPUT
    assert dw.mount == (10.0, 5.0)


# (position, view, input (w, h, channels), output (w, h, channels), lens, mount)
ORACLE_CASES = [
    ("ceiling", "quad", (1280, 960, 3), (1280, 960, 3), "equisolid", None),
    ("ceiling", "360-3rect", (1280, 960, 4), (640, 480, 4), "polynomial", (6.0, 0.0)),
    ("floor", "double-panorama", (1280, 720, 3), (1280, 720, 3), "table", None),
    ("wall", "panorama", (800, 600, 3), (800, 600, 3), "stereographic", (15.0, -4.0)),
    ("wall", "single", (640, 480, 3), (640, 480, 4), "orthographic", (-20.0, 8.0)),
]


@pytest.mark.parametrize("position,view,size,out,name,mount", ORACLE_CASES,
                         ids=[f"{c[1]}-{c[4]}" for c in ORACLE_CASES])
def test_output_with_a_lens_equals_the_library(oracle, position, view, size, out, name, mount):
    w, h, c = size
    frame = seeded_frame(h, w, c)
    lens = LENSES[name]
    dw = dewarping.Dewarper(position=position, view=view, out_size=out[:2], lens=lens,
                            mount=mount)
    out_shape = (out[1], out[0], out[2])
    result = dw(frame, out=np.zeros(out_shape, np.uint8))
    settings = {"lens": lens} if mount is None else {"lens": lens, "mount": mount}
    expected = oracle(frame, out_shape, position=position, view=view, quality=1, **settings)
    np.testing.assert_array_equal(result, expected)
    # The lens is what the tables follow: the built-in model gives other bytes.
    dw.lens = None
    assert not np.array_equal(dw(frame, out=np.zeros(out_shape, np.uint8)), expected)


def disc_frame(fmt, width, height, cx, cy, radius):
    """A bright disc on black, its edge anti-aliased by 4 x 4 supersampling."""
    s = (np.arange(4 * width) + 0.5) / 4 - 0.5
    t = (np.arange(4 * height) + 0.5) / 4 - 0.5
    inside = ((s[None, :] - cx) ** 2 + (t[:, None] - cy) ** 2) <= radius ** 2
    luma = (inside.reshape(height, 4, width, 4).mean(axis=(1, 3)) * 200 + 20).astype(np.uint8)
    if fmt == "gray":
        return luma
    if fmt == "nv12":
        return np.vstack([luma, np.full((height // 2, width), 128, np.uint8)])
    return np.repeat(luma[:, :, None], 3, axis=2)


@pytest.mark.parametrize("fmt,size,circle", [
    ("gray", (640, 480), (330.0, 236.5, 200.0)),
    ("bgr24", (1280, 960), (652.25, 470.0, 455.0)),
    ("nv12", (1280, 720), (640.0, 360.0, 420.0)),  # the circle cut by the top and bottom
])
def test_find_circle_on_a_synthetic_disc(fmt, size, circle):
    cx, cy, radius = circle
    frame = disc_frame(fmt, *size, cx, cy, radius)
    assert frame.shape == frame_shape(fmt, *size)
    dw = dewarping.Dewarper(in_format=fmt)
    fx, fy, fr, confidence = dw.find_circle(frame)
    assert abs(fr - radius) <= 0.005 * radius
    assert abs(fx - cx) <= 0.005 * radius and abs(fy - cy) <= 0.005 * radius
    assert 0.0 < confidence <= 1.0
    assert dw.lens is None  # finding changes no setting


def test_find_circle_in_a_uniform_frame_raises():
    dw = dewarping.Dewarper()
    with pytest.raises(dewarping.DewarpingError) as caught:
        dw.find_circle(np.full((480, 640, 3), 90, np.uint8))
    assert caught.value.code == dewarping.RESULT_CIRCLE_NOT_FOUND == 1012


def test_lens_from_onvif_worked_example():
    lens = dewarping.lens_from_onvif((0.05, -0.1), ONVIF_POINTS, 1.6, (1920, 1080))
    assert lens["projection"] == "table"
    assert lens["center"] == pytest.approx((1007.5, 593.5))
    assert lens["radius"] == pytest.approx(540.0)
    assert lens["fov"] == pytest.approx(210.0)
    assert lens["pixel_factor"] == pytest.approx(10 / 9)
    assert np.allclose(lens["table"], ONVIF_POINTS)
    assert dewarping.Dewarper(lens=lens).lens == lens


@pytest.mark.parametrize("points", [
    [(90.0, 1.0), (45.0, 0.5)],  # angles going back
    [(90.0, 1.0)],  # one point
    [],  # no point at all
], ids=["decreasing", "one point", "empty"])
def test_lens_from_onvif_refuses_a_description_that_is_no_lens(points):
    with pytest.raises(dewarping.DewarpingError) as caught:
        dewarping.lens_from_onvif((0.0, 0.0), points, 1.6, (1920, 1080))
    assert caught.value.code == dewarping.RESULT_INVALID_LENS
