"""Pixel formats, strided frames and YUV planes against the C++ library."""

import numpy as np
import pytest

import dewarping
from conftest import OracleRefused, frame_shape, needs_conversion, seeded_format_frame

FORMATS = ["rgb24", "bgr24", "rgba", "bgra", "gray", "nv12", "yuv420p"]
W, H = 320, 240


@pytest.mark.parametrize("out_format", FORMATS)
@pytest.mark.parametrize("in_format", FORMATS)
def test_every_format_pair_equals_the_library(oracle, in_format, out_format):
    # Where the library refuses a pairing, the module raises its code.
    frame = seeded_format_frame(in_format, W, H)
    dw = dewarping.Dewarper(view="quad", in_format=in_format, out_format=out_format)
    shape = frame_shape(out_format, W, H)
    try:
        expected = oracle(frame, shape, view="quad", quality=1, informat=in_format,
                          outformat=out_format, in_size=(W, H), out_size=(W, H))
    except OracleRefused as refused:
        with pytest.raises(dewarping.DewarpingError) as caught:
            dw(frame)
        assert (caught.value.code, refused.call) == (refused.code, "Update")
        return
    result = dw(frame)
    assert result.shape == shape
    np.testing.assert_array_equal(result, expected)


# (view, in format, in size, out format, out size, matrix, range): sizes off
# the legacy list, and the colour tags of the YUV side.
SIZED = [
    ("quad", "bgr24", (1000, 750), "bgra", (600, 450), "bt601", "limited"),
    ("double-panorama", "nv12", (1296, 972), "rgb24", (1200, 400), "bt709", "full"),
    ("360", "yuv420p", (642, 482), "bgr24", (320, 240), "bt709", "limited"),
    ("single", "rgb24", (800, 800), "nv12", (512, 288), "bt601", "full"),
]


@pytest.mark.parametrize("view,fin,size,fout,out_size,matrix,range_", SIZED)
def test_any_size_and_colour_tags(oracle, view, fin, size, fout, out_size, matrix, range_):
    frame = seeded_format_frame(fin, *size)
    dw = dewarping.Dewarper(view=view, in_format=fin, out_format=fout, out_size=out_size,
                            matrix=matrix, range=range_)
    try:
        expected = oracle(frame, frame_shape(fout, *out_size), view=view, quality=1,
                          informat=fin, outformat=fout, in_size=size, out_size=out_size,
                          matrix=int(matrix == "bt709"), range=int(range_ == "full"))
    except OracleRefused as refused:
        with pytest.raises(dewarping.DewarpingError) as caught:
            dw(frame)
        assert caught.value.code == refused.code
        return
    np.testing.assert_array_equal(dw(frame), expected)


def padded(array, extra_columns):
    """The same values inside a wider array: rows strided, not packed."""
    shape = (array.shape[0], array.shape[1] + extra_columns) + array.shape[2:]
    base = np.random.default_rng(99).integers(0, 256, shape, dtype=np.uint8)
    base[:, :array.shape[1]] = array
    return base, base[:, :array.shape[1]]


@pytest.mark.parametrize("fmt,out_format", [("bgr24", "bgra"), ("rgba", "rgb24"),
                                            ("gray", "bgr24"), ("nv12", "bgr24")])
def test_a_strided_crop_is_read_in_place(fmt, out_format):
    needs_conversion(fmt, out_format)
    frame = seeded_format_frame(fmt, W, H)
    base, view = padded(frame, 48)
    assert not view.flags.c_contiguous and view.base is base
    dw = dewarping.Dewarper(view="quad", in_format=fmt, out_format=out_format)
    np.testing.assert_array_equal(dw(view), dw(frame))
    base[:, :W] = seeded_format_frame(fmt, W, H, seed=8)  # write through the base
    np.testing.assert_array_equal(dw(view), dw(np.ascontiguousarray(view)))
    assert not np.array_equal(dw(view), dw(frame))


@pytest.mark.parametrize("fmt", ["nv12", "yuv420p"])
def test_planes_and_one_array_agree(fmt):
    needs_conversion(fmt, "bgr24")
    needs_conversion(fmt, fmt)
    frame = seeded_format_frame(fmt, W, H)
    y = frame[:H]
    if fmt == "nv12":
        planes = (padded(y, 16)[1], padded(frame[H:].reshape(H // 2, W // 2, 2), 8)[1])
    else:
        chroma = frame[H:].reshape(-1)
        u = chroma[: W * H // 4].reshape(H // 2, W // 2)
        v = chroma[W * H // 4:].reshape(H // 2, W // 2)
        planes = (padded(y, 16)[1], padded(u, 8)[1], padded(v, 4)[1])
    dw = dewarping.Dewarper(view="quad", in_format=fmt, out_format="bgr24")
    np.testing.assert_array_equal(dw(planes), dw(frame))
    out_planes = tuple(np.empty_like(np.ascontiguousarray(p)) for p in planes)
    filled = dewarping.Dewarper(view="quad", in_format=fmt)(frame, out=out_planes)
    whole = dewarping.Dewarper(view="quad", in_format=fmt)(frame)
    np.testing.assert_array_equal(filled[0], whole[:H])


def test_rgb_and_bgr_keywords_swap_channels():
    needs_conversion("rgb24", "bgra")
    rgb = seeded_format_frame("rgb24", W, H)
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    from_rgb = dewarping.Dewarper(view="quad", in_format="rgb24")(rgb)
    from_bgr = dewarping.Dewarper(view="quad")(bgr)  # BGR by default, as OpenCV
    np.testing.assert_array_equal(from_rgb, from_bgr[..., ::-1])
    crossed = dewarping.Dewarper(view="quad", in_format="rgb24", out_format="bgra")(rgb)
    np.testing.assert_array_equal(crossed[..., :3], from_bgr)
    assert (crossed[..., 3] == 255).all()


@pytest.mark.parametrize("fmt", ["nv12", "yuv420p", "gray", "rgb24"])
def test_pyav_frames_go_in_and_come_back(fmt):
    av = pytest.importorskip("av")
    needs_conversion(fmt, fmt)
    rgb = seeded_format_frame("rgb24", W, H)
    decoded = av.VideoFrame.from_ndarray(rgb, format="rgb24").reformat(format=fmt)
    dw = dewarping.Dewarper(view="quad", in_format=decoded.format.name)
    out = dw(decoded.to_ndarray())
    back = av.VideoFrame.from_ndarray(out, format=fmt)
    assert (back.width, back.height, back.format.name) == (W, H, fmt)


@pytest.mark.parametrize("what,frame,keywords,code", [
    ("input below 16 x 16", seeded_format_frame("bgr24", 8, 8), {},
     dewarping.RESULT_INVALID_IMAGE_RANGE),
    ("output of 7680 x 4320 pixels and more", seeded_format_frame("bgr24", W, H),
     {"out_size": (8192, 4096)}, dewarping.RESULT_INVALID_IMAGE_RANGE),
    ("odd NV12 input", seeded_format_frame("gray", 321, 241), {"in_format": "nv12"},
     ValueError),
])
def test_frame_refusals(what, frame, keywords, code):
    dw = dewarping.Dewarper(view="360", **keywords)
    error = code if isinstance(code, type) else dewarping.DewarpingError
    with pytest.raises(error) as caught:
        dw(frame)
    if error is dewarping.DewarpingError:
        assert caught.value.code == code


@pytest.mark.parametrize("threads", [1, 2, 5])
def test_a_thread_cap_gives_the_same_bytes(threads):
    frame = seeded_format_frame("bgr24", 1280, 960)
    expected = dewarping.Dewarper(view="quad")(frame)
    dw = dewarping.Dewarper(view="quad", threads=threads)
    assert dw.threads == threads
    np.testing.assert_array_equal(dw(frame), expected)
