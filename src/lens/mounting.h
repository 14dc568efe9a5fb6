// Mounting correction: the camera's axis a little off its nominal mounting
// (a ceiling camera a few degrees off plumb, a wall camera pitched down). The
// views aim their rays in the nominal frame, the frame the camera would have
// if mounted exactly; the mount rotation turns each such ray into the lens
// frame of the camera as it hangs, before the lens maps it to the input. So
// what is vertical or level in the world stays so in every view.
//
// Both frames are lens space (lens/lens.h): +z the axis, +x right and +y
// down in the input image. The camera as it hangs is the nominal one turned
// first by tilt about its x axis, its axis swinging toward +y (toward the
// image's bottom edge: a wall camera pitched down for a positive tilt), then
// by roll about its own, tilted axis, its x axis swinging toward its y axis
// (the picture turns anticlockwise on the screen, the camera clockwise as
// seen from behind it).
#pragma once

#include "lens/lens.h"

namespace dewarping {

// A rotation matrix, row major: ray' = m * ray.
struct Rotation {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// The rotation taking rays of the nominal frame into the lens frame of a
// camera mounted with the given tilt and roll, degrees (finite). Zero and
// zero give the identity exactly.
Rotation MountRotation(double tiltDegrees, double rollDegrees);

// m * ray, and its inverse m^T * ray (a rotation's inverse is its transpose):
// nominal to lens, and lens to nominal.
LensRay Rotate(const Rotation& rotation, const LensRay& ray);
LensRay RotateBack(const Rotation& rotation, const LensRay& ray);

}  // namespace dewarping
