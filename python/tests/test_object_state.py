"""One object shared by threads, refusals that leave the object as it was,
and the cameras the preset-only views start with."""

import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import dewarping
from conftest import seeded_frame

FRAME = seeded_frame(480, 640, 3, seed=5)


def test_readers_racing_a_ptz_writer_see_whole_outlines():
    # set_ptz rebuilds a rectangle with the GIL released; readers of the same
    # object must wait for it rather than see a half-moved camera.
    dw = dewarping.Dewarper(view="quad")
    dw(FRAME)
    sizes = [len(dw.border_points(i)) for i in range(4)]
    out = np.empty_like(FRAME)
    deadline = time.monotonic() + 3.0
    faults = []
    reads = [0]

    def note(what):
        if len(faults) < 20:
            faults.append(what)

    def writer():
        i = 0
        while time.monotonic() < deadline:
            dw.set_ptz(i % 4, pan=(i % 97) / 97, tilt=0.1 + (i % 9) / 10, zoom=1 + i % 7)
            i += 1

    def outlines():
        while time.monotonic() < deadline:
            for index in range(4):
                try:
                    points = dw.border_points(index)
                    camera = dw.get_ptz(index)
                    view, cameras = dw.get_preset()
                    reads[0] += 1
                except Exception as e:  # noqa: BLE001 - every failure is the fault
                    note(repr(e))
                    continue
                if len(points) != sizes[index] or not np.array_equal(points[0], points[-1]):
                    note(f"outline {index}: {len(points)} points")
                if view != "quad" or len(cameras) != 4 or not 1 <= camera.zoom <= 10:
                    note(f"camera {index}: {camera}, preset {view} {cameras}")

    def frames_and_settings():
        while time.monotonic() < deadline:
            try:
                dw(FRAME, out=out)
                if dw.subview_at(100, 100) != 0 or dw.view != "quad":
                    note(f"view {dw.view}, sub-view {dw.subview_at(100, 100)}")
                dw.pan_tilt_at(320, 200)
                dw.zoom_limits, dw.lens, dw.threads, dw.position, repr(dw)
            except Exception as e:  # noqa: BLE001
                note(repr(e))

    workers = [threading.Thread(target=f) for f in (writer, outlines, frames_and_settings)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    assert faults == []
    assert reads[0] > 0


@pytest.mark.parametrize("size", [(2**40, 2**40), (2**31, 480), (640, -1), (0, 0)])
def test_sizes_out_of_range_raise_value_error(size):
    with pytest.raises(ValueError):
        dewarping.Dewarper(out_size=size)
    dw = dewarping.Dewarper()
    with pytest.raises(ValueError):
        dw.out_size = size
    with pytest.raises(ValueError):
        dw.pan_tilt_at(320, 240, size=size)
    with pytest.raises(ValueError):
        dewarping.resize(FRAME, size)
    with pytest.raises(ValueError):
        dewarping.lens_from_onvif((0.0, 0.0), [(45.0, 0.5), (90.0, 1.0)], 1.6, size)


def _under_a_sanitizer():
    preload = os.environ.get("LD_PRELOAD", "")
    return "asan" in preload or "tsan" in preload


@pytest.mark.skipif(_under_a_sanitizer(), reason="a sanitizer reserves more than the limit")
def test_memory_running_out_is_memory_error_or_out_of_memory():
    # The largest output under an address-space limit below its tables
    # (about 12 bytes a pixel): whichever allocation fails first, the caller
    # sees MemoryError or RESULT_OUT_OF_MEMORY.
    script = textwrap.dedent("""
        import resource, numpy as np, dewarping
        dw = dewarping.Dewarper(view="quad", threads=1)
        frame = np.zeros((960, 1280, 3), np.uint8)
        out = np.zeros((4320, 7680), np.uint8)
        dw(frame, out=np.zeros((480, 640), np.uint8))
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
        dw.out_size = (7680, 4320)
        for call in (lambda: dw(frame, out=out), lambda: dw(frame)):
            try:
                call()
                print("accepted")
            except MemoryError:
                print("MemoryError")
            except dewarping.DewarpingError as e:
                print("code", e.code == dewarping.RESULT_OUT_OF_MEMORY)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 2 and set(lines) <= {"MemoryError", "code True"}, done.stdout


def _state(dw):
    return dw.position, dw.view, dw.get_preset(), dw(FRAME).tobytes()


# (mounting and view first shown, the change, the result code or None if accepted)
CHANGES = [
    ("ceiling", "quad", {"position": "wall"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("floor", "360-3rect", {"position": "wall"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "double-panorama", {"position": "wall"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "360-8rect", {"position": "wall"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("wall", "panorama-2rect", {"position": "ceiling"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("wall", "panorama-3rect", {"position": "floor"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "quad", {"view": "panorama"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "quad", {"view": "panorama-3rect"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("wall", "panorama-2rect", {"view": "360-8rect"}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "quad", {"view": 12}, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "quad", {"position": "wall", "view": "quad"},
     dewarping.RESULT_INVALID_VIEW_TYPE),
    ("ceiling", "quad", {"position": 7}, dewarping.RESULT_INVALID_CAMERA_POSITION),
    ("ceiling", "single", {"position": "wall"}, None),
    ("ceiling", "quad", {"position": "floor"}, None),
    ("ceiling", "quad", {"position": "wall", "view": "panorama"}, None),
    ("wall", "panorama-2rect", {"position": "ceiling", "view": "360-8rect"}, None),
    ("ceiling", "quad", {"view": "double-panorama"}, None),
]


@pytest.mark.parametrize("position,view,change,code", CHANGES,
                         ids=[f"{p} {v} {c}" for p, v, c, _ in CHANGES])
def test_a_refused_mounting_or_view_changes_nothing(position, view, change, code):
    dw = dewarping.Dewarper(position=position, view=view)
    dw.set_ptz(0, pan=0.3)
    before = _state(dw)
    attempts = [lambda: dw.configure(**change)]
    if len(change) == 1:
        key, value = next(iter(change.items()))
        attempts.append(lambda: setattr(dw, key, value))
    for attempt in attempts:
        if code is None:
            attempt()
            assert (dw.position, dw.view) == (change.get("position", position),
                                              change.get("view", view))
            dw(FRAME)
            dw = dewarping.Dewarper(position=position, view=view)
            dw.set_ptz(0, pan=0.3)
            continue
        with pytest.raises(dewarping.DewarpingError) as caught:
            attempt()
        assert caught.value.code == code
        assert _state(dw) == before


def test_configure_sets_mounting_and_view_as_a_new_object_would(oracle):
    dw = dewarping.Dewarper(view="quad")
    dw(FRAME)
    dw.configure(position="wall", view="panorama-2rect")
    fresh = dewarping.Dewarper(position="wall", view="panorama-2rect")
    assert dw.get_preset() == fresh.get_preset()
    result = dw(FRAME)
    np.testing.assert_array_equal(result, fresh(FRAME))
    np.testing.assert_array_equal(
        result, oracle(FRAME, FRAME.shape, position="wall", view="panorama-2rect", quality=1))
    dw.configure()  # nothing asked, nothing changed
    assert (dw.position, dw.view) == ("wall", "panorama-2rect")


def _spread(base_view, cameras):
    """The cameras the dewarp command and the fisheyedewarp element give a
    preset-only view: the base view's default tilt and zoom with the pans
    spread round the circle (eight) or across the two rectangles (three)."""
    if base_view == "quad":
        return [dewarping.PTZ(k / 8, cameras[0].tilt, cameras[0].zoom) for k in range(8)]
    a, b = cameras
    return [a, a._replace(pan=(a.pan + b.pan) / 2), b]


@pytest.mark.parametrize("position,view,base", [
    ("ceiling", "360-8rect", "quad"),
    ("floor", "360-8rect", "quad"),
    ("wall", "panorama-3rect", "panorama-2rect"),
])
def test_preset_only_views_start_from_the_default_cameras(oracle, position, view, base):
    expected = _spread(base, dewarping.Dewarper(position=position, view=base).get_preset()[1])
    frame = np.full((480, 640, 3), 200, np.uint8)
    made = dewarping.Dewarper(position=position, view=view)
    moved = dewarping.Dewarper(position=position, view=base)
    moved.set_ptz(1, pan=0.9, tilt=0.1, zoom=5)
    moved(frame)
    moved.view = view
    configured = dewarping.Dewarper(position="wall" if position != "wall" else "ceiling",
                                    view="single")
    configured.configure(position=position, view=view)
    for dw in (made, moved, configured):
        assert dw.view == view
        got = dw.get_preset()
        assert got[0] == view
        assert got[1] == pytest.approx(expected)
        result = dw(frame)
        assert result.any()
        np.testing.assert_array_equal(
            result, oracle(frame, frame.shape, position=position, view=base, quality=1,
                           preset=(view, expected)))


@pytest.mark.parametrize("view,cameras,code", [
    ("360", [], dewarping.RESULT_INVALID_INPUT),
    ("double-panorama", [(0.3, 0.0, 1.0)], dewarping.RESULT_INVALID_INPUT),
    ("panorama-3rect", [(0.5, 0.5, 1.0)] * 3, dewarping.RESULT_INVALID_VIEW_TYPE),
    ("360-8rect", [(0.5, 0.5, 1.0)] * 7 + [(float("nan"), 0.5, 1.0)],
     dewarping.RESULT_INVALID_INPUT),
])
def test_a_refused_preset_changes_nothing(view, cameras, code):
    dw = dewarping.Dewarper(view="360-3rect")
    dw.set_ptz(2, pan=0.9, tilt=0.2, zoom=3)
    before = _state(dw)
    with pytest.raises(dewarping.DewarpingError) as caught:
        dw.set_preset(view, cameras)
    assert caught.value.code == code
    assert _state(dw) == before


@pytest.mark.parametrize("position,view,count", [
    ("ceiling", "360", 0), ("wall", "panorama", 0), ("floor", "double-panorama", 1),
    ("wall", "single", 1), ("ceiling", "360-8rect", 8), ("wall", "panorama-3rect", 3),
])
def test_presets_hold_one_camera_per_subview(position, view, count):
    dw = dewarping.Dewarper(position=position, view=view)
    shown, cameras = dw.get_preset()
    assert shown == view and len(cameras) == count
    for index in range(count):
        assert dw.get_ptz(index).pan == cameras[index].pan
    with pytest.raises(IndexError):
        dw.get_ptz(count)


def test_a_call_from_inside_a_call_of_the_same_object_raises():
    # Reading a camera runs the sequence's own __getitem__ with the object's
    # lock held; calling the object from there must fail, not wait for itself.
    dw = dewarping.Dewarper(view="quad")

    class Camera(list):
        def __getitem__(self, i):
            dw.get_ptz(0)
            return list.__getitem__(self, i)

    with pytest.raises(RuntimeError, match="inside one of its own calls"):
        dw.set_preset("quad", [Camera([0.1, 0.5, 2.0])] * 4)
    assert dw.get_preset()[1][0] != (0.1, 0.5, 2.0)
    dw.set_preset("quad", [(0.1, 0.5, 2.0)] * 4)  # and the object still works
    assert dw.get_ptz(3) == (0.1, 0.5, 2.0)
