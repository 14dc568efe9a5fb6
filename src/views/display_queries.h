// Display-space arithmetic: the pan and tilt that aim a camera at a point of
// the fisheye image. (Which sub-view lies under a point of the output, and
// whose outlines describe it, are layout facts: layouts/layout_queries.h.)
#pragma once

namespace dewarping {

// Pan and tilt (fractions, as a camera stores them) that look at point
// (x, y) of a width x height fisheye image for the given mounting and zoom.
// Ceiling: pan 0 straight above the centre, growing clockwise; tilt 0 at the
// centre, growing outwards. Floor mirrors the pan and inverts the tilt. Wall:
// 0.5, 0.5 at the centre, pan growing to the right, tilt upwards.
void PanTiltFromInputPoint(int width, int height, int x, int y, int position, double zoom,
                           double& pan, double& tilt);

}  // namespace dewarping
