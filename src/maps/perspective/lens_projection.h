// The lens model of the perspective views: a pinhole camera at the fisheye
// lens, turned by pan and tilt, and the stereographic fisheye that maps each
// of its rays onto the input image.
//
// Lens space: +z is the lens axis, which meets the input image at the circle
// centre (W / 2, H / 2); +x runs to the right and +y downward in the input
// image. Rays are scaled so the fisheye works on a sphere of radius
// R = 0.28 W; a ray at angle theta from the axis lands at distance
// rho = sqrt(2) R tan(theta / 2) from the centre.
#pragma once

#include "dewarping.h"

namespace dewarping {

constexpr double kLensSphereFactor = 0.28;        // R / effective input width
constexpr double kViewPixelFactor = 0.9375;       // view pixel size at zoom 1, in W / RW
constexpr double kVerticalViewFactor = 3 * 0.25;  // nominal view height / width
constexpr float kAngularMargin = 0.013962634f;    // 0.8 degrees, radians
constexpr float kAxisClampMargin = 0.01f;         // keeps z off the sphere's poles

// How far a view may turn before its edge leaves the lens's 90-degree cone.
struct PanTiltRanges {
    float sphereRadius = 0;  // R, input pixels
    float pixelSize = 0;     // k, size of one view pixel on the plane at distance R
    float horizontal = 0;    // Hr, radians
    float vertical = 0;      // Vr, radians
};

// R, k, Hr and Vr of a view rw pixels wide at the given zoom (zoom > 0,
// finite; inputWidth, rw > 0).
PanTiltRanges PanTiltRange(int inputWidth, int rw, double zoom);

// Azimuth A about the lens axis, side turn X and elevation E (radians) of a
// camera, from the mounting position (0, 1 or 2) and its pan and tilt.
struct ViewAngles {
    double azimuth = 0;
    double side = 0;
    double elevation = 0;
};
ViewAngles ViewOrientation(int position, const tagPTZ_VALUE& camera, const PanTiltRanges& ranges);

// Maps view pixel offsets from the view centre to input positions. m is the
// rotation Rz(-A) Ry(-X) Rx(-E) with its first two columns scaled by k and
// its third by R, so m * (u, v, 1) is the ray of view offset (u, v).
struct LensProjector {
    float m[9] = {};
    float sphereRadius = 0;
    float centerX = 0;  // W / 2
    float centerY = 0;  // H / 2

    // Input position of the view pixel at offset (u, v) from the view's centre.
    void Project(float u, float v, float& x, float& y) const;
};

LensProjector MakeLensProjector(const ViewAngles& angles, const PanTiltRanges& ranges,
                                int inputWidth, int inputHeight);

}  // namespace dewarping
