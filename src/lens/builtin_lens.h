// The built-in lens, as the views have always assumed it, derived from the
// frame size alone. It is three uses of the one lens seam, and they do not
// agree with each other:
//
// - the perspective views: a stereographic lens on a sphere of radius
//   R = 0.28 W centred at (W / 2, H / 2), so rays at 90 degrees land at
//   sqrt(2) R, about 0.396 W, from the centre;
// - the panoramas: an image circle of radius 0.456 W centred at
//   (W / 2, H / 2) with integer halves (the host may move it); they unroll
//   fractions of its radius and never ask for an angle;
// - aiming (the pan and tilt that look at an input point): the inverse of a
//   pinhole of focal length 0.27 W centred at (W / 2, H / 2) with integer
//   halves, not the inverse of the perspective views' lens.
//
// W is the effective input width.
#pragma once

#include "lens/lens.h"

namespace dewarping {

constexpr double kLensSphereFactor = 0.28;       // perspective sphere R / W
constexpr double kPanoramaCircleFactor = 0.456;  // panorama circle radius / W
constexpr double kAimSphereFactor = 0.27;        // aiming focal length / W

// R of the perspective views' lens, input pixels.
double PerspectiveSphereRadius(int inputWidth);

// The perspective views' lens for a W x H input.
Lens PerspectiveLens(int inputWidth, int inputHeight);

// The panoramas' image circle derived from the frame: radius 0.456 of the
// width fits the lens circle of a 5:4 sensor picture.
FisheyeCircle PanoramaCircle(int effectiveWidth, int inputHeight);

// The lens the aiming query inverts, for the width and height it is given.
Lens AimingLens(int width, int height);

}  // namespace dewarping
