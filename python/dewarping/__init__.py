"""Fisheye dewarping of NumPy frames.

One :class:`Dewarper` per camera stream turns fisheye frames (NumPy ``uint8``
arrays as OpenCV and PyAV hand them out) into flat views: the whole circle,
panoramas and perspective rectangles that behave like PTZ cameras::

    import dewarping
    dw = dewarping.Dewarper(position="ceiling", view="quad")
    out = dw(frame)                 # (H, W, 3) BGR in, the same shape out
    dw.set_ptz(1, pan=0.3, tilt=0.6, zoom=2.0)

Refusals of the library raise :class:`DewarpingError`, whose ``code`` is one
of the ``RESULT_*`` constants. See the package's README section for more.
"""

from ._dewarping import (
    FORMATS,
    FRAME_MIN_SIDE,
    INPUT_MAX_SIDE,
    LIBRARY_VERSION,
    OUTPUT_MAX_PIXELS,
    OUTPUT_MAX_SIDE,
    POSITIONS,
    PROJECTIONS,
    PTZ,
    RESULT_CIRCLE_NOT_FOUND,
    RESULT_INVALID_CAMERA_POSITION,
    RESULT_INVALID_COLOR_FORMAT,
    RESULT_INVALID_DISPLAY_INDEX,
    RESULT_INVALID_IMAGE_RANGE,
    RESULT_INVALID_INPUT,
    RESULT_INVALID_LENS,
    RESULT_INVALID_PARAMETER_TYPE,
    RESULT_INVALID_VIEW_TYPE,
    RESULT_NOT_CURRENT_VIEW,
    RESULT_NOT_INITIALIZED,
    RESULT_NULL_POINTER,
    RESULT_OUT_OF_MEMORY,
    RESULT_SUCCESS,
    VIEW_MAX_CAMERAS,
    VIEWS,
    ZOOM_LIMIT_MAX,
    Dewarper,
    DewarpingError,
    lens_from_onvif,
    resize,
)

__all__ = [
    "Dewarper",
    "DewarpingError",
    "PTZ",
    "resize",
    "lens_from_onvif",
    "FORMATS",
    "LIBRARY_VERSION",
    "POSITIONS",
    "PROJECTIONS",
    "VIEWS",
    "FRAME_MIN_SIDE",
    "INPUT_MAX_SIDE",
    "OUTPUT_MAX_SIDE",
    "OUTPUT_MAX_PIXELS",
    "ZOOM_LIMIT_MAX",
    "VIEW_MAX_CAMERAS",
    "RESULT_SUCCESS",
    "RESULT_NULL_POINTER",
    "RESULT_INVALID_INPUT",
    "RESULT_INVALID_COLOR_FORMAT",
    "RESULT_INVALID_PARAMETER_TYPE",
    "RESULT_INVALID_IMAGE_RANGE",
    "RESULT_INVALID_CAMERA_POSITION",
    "RESULT_INVALID_VIEW_TYPE",
    "RESULT_INVALID_DISPLAY_INDEX",
    "RESULT_OUT_OF_MEMORY",
    "RESULT_INVALID_LENS",
    "RESULT_CIRCLE_NOT_FOUND",
    "RESULT_NOT_INITIALIZED",
    "RESULT_NOT_CURRENT_VIEW",
]
