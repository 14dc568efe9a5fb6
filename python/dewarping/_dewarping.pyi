"""Type stub of the dewarping extension module."""

from typing import Dict, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

Frame = npt.NDArray[np.uint8]
# A single array, or the planes of a YUV 4:2:0 frame: (y, uv) or (y, u, v).
FrameLike = Union[Frame, Tuple[Frame, Frame], Tuple[Frame, Frame, Frame]]
Name = Union[str, int]
# A calibrated lens: projection (one of PROJECTIONS), center (x, y), radius,
# fov, pixel_factor, and k (k1..k4, "polynomial") or table ((angle, radius)
# pairs, "table").
Lens = Dict[str, object]

FORMATS: Tuple[str, ...]
LIBRARY_VERSION: str
POSITIONS: Tuple[str, ...]
PROJECTIONS: Tuple[str, ...]
VIEWS: Tuple[str, ...]

RESULT_SUCCESS: int
RESULT_NULL_POINTER: int
RESULT_INVALID_INPUT: int
RESULT_INVALID_COLOR_FORMAT: int
RESULT_INVALID_PARAMETER_TYPE: int
RESULT_INVALID_IMAGE_RANGE: int
RESULT_INVALID_CAMERA_POSITION: int
RESULT_INVALID_VIEW_TYPE: int
RESULT_INVALID_DISPLAY_INDEX: int
RESULT_OUT_OF_MEMORY: int
RESULT_INVALID_LENS: int
RESULT_CIRCLE_NOT_FOUND: int
RESULT_NOT_INITIALIZED: int
RESULT_NOT_CURRENT_VIEW: int
FRAME_MIN_SIDE: int
INPUT_MAX_SIDE: int
OUTPUT_MAX_SIDE: int
OUTPUT_MAX_PIXELS: int
ZOOM_LIMIT_MAX: float
VIEW_MAX_CAMERAS: int

class DewarpingError(RuntimeError):
    """A refusal by the dewarping library."""

    code: int
    """The library's result code, one of the RESULT_* constants."""
    text: str
    """The library's text for the code."""

class PTZ(NamedTuple):
    """One virtual camera: pan and tilt fractions, zoom a magnification."""

    pan: float
    tilt: float
    zoom: float

class Dewarper:
    """Dewarps one fisheye video stream: one object per camera stream."""

    def __init__(
        self,
        position: Name = "ceiling",
        view: Optional[Name] = None,
        quality: Union[str, int, bool] = "bilinear",
        threads: int = 0,
        *,
        in_format: Optional[str] = None,
        out_format: Optional[str] = None,
        out_size: Optional[Tuple[int, int]] = None,
        center: Optional[Tuple[float, float]] = None,
        max_resolution: bool = False,
        zoom_limits: Optional[Tuple[float, float]] = None,
        matrix: str = "bt601",
        range: str = "limited",
        lens: Optional[Lens] = None,
        mount: Optional[Tuple[float, float]] = (0.0, 0.0),
    ) -> None: ...
    def __call__(self, frame: FrameLike, out: Optional[FrameLike] = None) -> FrameLike:
        """Dewarps one frame into out (or a new array) and returns it."""
    def dewarp(self, frame: FrameLike, out: Optional[FrameLike] = None) -> FrameLike:
        """Same as calling the object."""
    position: str
    """'ceiling', 'floor' or 'wall'; a change resets the virtual cameras.

    A mounting that cannot show the current view raises DewarpingError and
    changes nothing; use configure() to change both."""
    view: Optional[str]
    """The layout, one of VIEWS; one the mounting cannot show raises
    DewarpingError and changes nothing. '360-8rect' and 'panorama-3rect'
    start with their default cameras."""
    def configure(self, position: Optional[Name] = None, view: Optional[Name] = None) -> None:
        """Changes the mounting and the view together; None keeps each.

        dw.configure(position="wall", view="panorama") moves a ceiling
        camera showing "quad" to a wall. A pair the library cannot show
        raises DewarpingError before anything changes."""
    quality: str
    """'bilinear' or 'nearest'."""
    filter: str
    """'default' (as the quality picks), 'nearest', 'bilinear' or 'bicubic'."""
    antialias: bool
    """Area-correct minification where an output pixel covers more than one input pixel."""
    threads: int
    """At most this many threads per call; 0 = the library's default."""
    in_format: Optional[str]
    """Pixel format of the frames, None to infer it from their shape."""
    out_format: Optional[str]
    """Pixel format of the output, None for the input's."""
    out_size: Optional[Tuple[int, int]]
    """(width, height) of the output, None for the input's size."""
    center: Optional[Tuple[float, float]]
    """Centre of the lens circle of the panoramas, input pixels."""
    max_resolution: bool
    """The camera's sensor runs at 2560 x 2048 (anamorphic streams)."""
    zoom_limits: Tuple[float, float]
    """(min, max) bounds for the zoom of set_ptz()."""
    matrix: str
    """'bt601' or 'bt709', for the YUV side of a conversion."""
    range: str
    """'limited' or 'full' YUV samples."""
    lens: Optional[Lens]
    """The calibrated lens, None for the built-in model (setting None clears it)."""
    mount: Tuple[float, float]
    """(tilt, roll) degrees of the camera's axis off its mounting; a set lens only."""
    def find_circle(self, frame: FrameLike) -> Tuple[float, float, float, float]:
        """(center_x, center_y, radius, confidence) of the frame's image circle."""
    def get_ptz(self, index: int) -> PTZ:
        """The camera of sub-view index of the current view."""
    def set_ptz(
        self,
        index: int,
        pan: Optional[float] = None,
        tilt: Optional[float] = None,
        zoom: Optional[float] = None,
    ) -> None:
        """Aims the camera of sub-view index; omitted values are kept."""
    def get_preset(self) -> Tuple[Optional[str], list[PTZ]]:
        """The current view and its cameras, one per sub-view of set_ptz()."""
    def set_preset(self, view: Name, cameras: Sequence[Sequence[float]]) -> None:
        """Makes view current with these cameras, (pan, tilt, zoom) each.

        A refusal raises DewarpingError and leaves the view and cameras shown."""
    def subview_at(self, x: int, y: int) -> Optional[int]:
        """The perspective sub-view under output pixel (x, y), or None."""
    def border_points(self, index: int) -> npt.NDArray[np.float32]:
        """The outline of sub-view index on the fisheye image, (N, 2) x, y."""
    def pan_tilt_at(
        self,
        x: int,
        y: int,
        *,
        zoom: float = 1.0,
        size: Optional[Tuple[int, int]] = None,
        position: Optional[Name] = None,
    ) -> Tuple[float, float]:
        """(pan, tilt) that aims a camera at point (x, y) of the fisheye image."""

def lens_from_onvif(
    offset: Tuple[float, float],
    points: Sequence[Tuple[float, float]],
    x_factor: float,
    size: Tuple[int, int],
) -> Lens:
    """The table lens an ONVIF lens description reports, for frames of size."""

def resize(
    image: Frame,
    size: Optional[Tuple[int, int]] = None,
    *,
    out: Optional[Frame] = None,
    interpolation: Union[str, int] = "bilinear",
) -> Frame:
    """Resizes an image of 1 to 4 channels; nearest or bilinear."""
