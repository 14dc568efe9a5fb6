// The view model of the perspective views: a pinhole camera at the fisheye
// lens, turned by pan and tilt, whose rays the lens (lens/lens.h) maps onto
// the input image.
//
// Lens space: +z is the lens axis, which meets the input image at the circle
// centre; +x runs to the right and +y downward in the input image. The view's
// image plane lies at the distance R of the lens's sphere (R = 0.28 W for the
// built-in lens), so zoom 1 shows the same field of view whatever the input
// size.
#pragma once

#include "dewarping.h"
#include "lens/builtin_lens.h"
#include "lens/lens.h"

namespace dewarping {

constexpr double kViewPixelFactor = 0.9375;       // view pixel size at zoom 1, in W / RW
constexpr double kVerticalViewFactor = 3 * 0.25;  // nominal view height / width
constexpr float kAngularMargin = 0.013962634f;    // 0.8 degrees, radians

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

// The same for a calibrated lens reaching halfField radians from its axis
// (lens/lens.h): a view may turn until its edge reaches halfField rather than
// 90 degrees, so a lens wider than 180 degrees lets a ceiling camera's view
// look above the horizon. R and k as above; the ranges are at least 0.
PanTiltRanges LensPanTiltRange(int inputWidth, int rw, double zoom, double halfField);

// Azimuth A about the lens axis, side turn X and elevation E (radians) of a
// camera, from the mounting position (0, 1 or 2) and its pan and tilt.
struct ViewAngles {
    double azimuth = 0;
    double side = 0;
    double elevation = 0;
};
ViewAngles ViewOrientation(int position, const tagPTZ_VALUE& camera, const PanTiltRanges& ranges);

// The rotation Rz(-A) Ry(-X) Rx(-E) of a camera, row major: q * (u, v, w)
// turns a view-frame ray into lens space.
void ViewRotation(const ViewAngles& angles, double q[9]);

// Maps view pixel offsets from the view centre to input positions. m is the
// rotation Rz(-A) Ry(-X) Rx(-E) with its first two columns scaled by k and
// its third by R, so m * (u, v, 1) is the ray of view offset (u, v); the lens
// takes it to the input.
struct LensProjector {
    float m[9] = {};
    Lens lens;

    // Input position of the view pixel at offset (u, v) from the view's centre.
    void Project(float u, float v, float& x, float& y) const;
};

LensProjector MakeLensProjector(const ViewAngles& angles, const PanTiltRanges& ranges,
                                const Lens& lens);

// The same through the built-in lens of a W x H input.
LensProjector MakeLensProjector(const ViewAngles& angles, const PanTiltRanges& ranges,
                                int inputWidth, int inputHeight);

}  // namespace dewarping
