// Display-space arithmetic: the pan and tilt that aim a camera at a point of
// the fisheye image. (Which sub-view lies under a point of the output, and
// whose outlines describe it, are layout facts: layouts/layout_queries.h.)
#pragma once

#include "views/view_state.h"

namespace dewarping {

// Pan and tilt (fractions, as a camera stores them) that look at point
// (x, y) of a width x height fisheye image for the given mounting and zoom.
// Ceiling: pan 0 straight above the centre, growing clockwise; tilt 0 at the
// centre, growing outwards. Floor mirrors the pan and inverts the tilt. Wall:
// 0.5, 0.5 at the centre, pan growing to the right, tilt upwards.
void PanTiltFromInputPoint(int width, int height, int x, int y, int position, double zoom,
                           double& pan, double& tilt);

// The same through a calibrated lens: input position (x, y), in the lens's
// pixels, back to its ray, back through the mount rotation, to the camera
// whose view centre looks along it, given the camera's pan and tilt ranges
// (radians; lens-derived, maps/perspective/lens_projection.h). Pan and tilt
// are clamped as above; a ray beyond the tilt range gives tilt 1 (ceiling)
// or 0 (floor).
void PanTiltFromLensPoint(const LensSetting& lens, double x, double y, int position,
                          double horizontalRange, double verticalRange, double& pan,
                          double& tilt);

}  // namespace dewarping
