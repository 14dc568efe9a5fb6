"""The filter and antialias properties: the default renders as before, the
other filters change the picture, and refused values change nothing."""

import numpy as np
import pytest

import dewarping
from conftest import seeded_frame

FRAME = seeded_frame(960, 1280, 3, seed=9)


def test_default_filter_is_the_quality_and_new_filters_change_the_view():
    plain = dewarping.Dewarper(view="quad")
    assert (plain.filter, plain.antialias) == ("default", False)
    before = plain(FRAME)
    asked = dewarping.Dewarper(view="quad")
    asked.filter = "default"
    asked.antialias = False
    assert np.array_equal(asked(FRAME), before)
    asked.filter = "bilinear"
    assert np.array_equal(asked(FRAME), before)  # quality 1 is bilinear
    asked.filter = "bicubic"
    cubic = asked(FRAME)
    assert not np.array_equal(cubic, before)
    # Minified 4 times, antialiased bicubic differs from plain bicubic.
    asked.out_size = (320, 240)
    small = asked(FRAME)
    asked.antialias = True
    assert asked.filter == "bicubic" and asked.antialias
    assert not np.array_equal(asked(FRAME), small)


def test_an_unknown_filter_is_refused_and_changes_nothing():
    dw = dewarping.Dewarper(view="quad")
    dw.filter = "bicubic"
    with pytest.raises(ValueError):
        dw.filter = "lanczos"
    assert dw.filter == "bicubic"
