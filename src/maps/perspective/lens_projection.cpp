// Pan/tilt ranges, camera orientation and the exact projection of one view
// pixel through the lens. This runs only at grid nodes (at most 650 per
// view), in single precision as the node grid is stored; the tile fill
// interpolates between.
#include "maps/perspective/lens_projection.h"

#include <algorithm>
#include <cmath>

#include "views/view_state.h"

namespace dewarping {

PanTiltRanges PanTiltRange(int inputWidth, int rw, double zoom) {
    PanTiltRanges r;
    r.sphereRadius = static_cast<float>(PerspectiveSphereRadius(inputWidth));
    // The view pixel size on the image plane at distance R: a real quotient,
    // so the focal length R / k is (0.28 / 0.9375) rw zoom view pixels.
    const double k = (static_cast<double>(inputWidth) / rw) / zoom * kViewPixelFactor;
    r.pixelSize = static_cast<float>(k);
    // F = rw k and Fv = 0.75 rw k, the plane's width and nominal height in
    // input pixels, truncated. rw k is W 0.9375 / zoom exactly; computing it
    // without the round trip through rw keeps the truncation from dropping a
    // whole unit when rw k lands a hair below an integer (rw = 213, W = 1280).
    const double plane = inputWidth * kViewPixelFactor / zoom;
    const float f = static_cast<float>(std::trunc(plane));
    const float fv = static_cast<float>(std::trunc(kVerticalViewFactor * plane));
    // A plane narrower than one pixel can turn the full quarter circle.
    const float quarter = static_cast<float>(kPi / 2);
    const float halfH = f * 0.5f;
    const float halfV = fv * 0.5f;
    r.horizontal = (halfH > 0 ? std::atan(r.sphereRadius / halfH) : quarter) - kAngularMargin;
    r.vertical = (halfV > 0 ? std::atan(r.sphereRadius / halfV) : quarter) - kAngularMargin;
    return r;
}

PanTiltRanges LensPanTiltRange(int inputWidth, int rw, double zoom, double halfField) {
    PanTiltRanges r = PanTiltRange(inputWidth, rw, zoom);
    const double plane = inputWidth * kViewPixelFactor / zoom;
    const double halfH = std::trunc(plane) * 0.5;
    const double halfV = std::trunc(kVerticalViewFactor * plane) * 0.5;
    const double R = r.sphereRadius;
    // The view's half width and half height as angles at its centre.
    const double edgeH = halfH > 0 ? std::atan(halfH / R) : 0.0;
    const double edgeV = halfV > 0 ? std::atan(halfV / R) : 0.0;
    r.horizontal = static_cast<float>(std::max(0.0, halfField - edgeH - kAngularMargin));
    r.vertical = static_cast<float>(std::max(0.0, halfField - edgeV - kAngularMargin));
    return r;
}

void ViewRotation(const ViewAngles& angles, double q[9]) {
    const double cA = std::cos(angles.azimuth), sA = std::sin(angles.azimuth);
    const double cX = std::cos(angles.side), sX = std::sin(angles.side);
    const double cE = std::cos(angles.elevation), sE = std::sin(angles.elevation);
    // Rz(-A) * Ry(-X) * Rx(-E), written out.
    // clang-format off
    const double m[9] = {
        cA * cX,  sA * cE + sE * sX * cA, sA * sE - sX * cA * cE,
        -sA * cX, cA * cE - sX * sA * sE, cA * sE + sX * sA * cE,
        sX,       -sE * cX,               cX * cE,
    };
    // clang-format on
    for (int i = 0; i < 9; ++i) q[i] = m[i];
}

ViewAngles ViewOrientation(int position, const tagPTZ_VALUE& camera, const PanTiltRanges& ranges) {
    ViewAngles a;
    const double hr = ranges.horizontal;
    const double vr = ranges.vertical;
    switch (position) {
        case POSITION_CEILING:
            a.azimuth = 2 * kPi * (1 - camera.pan);
            a.elevation = -camera.tilt * vr;
            break;
        case POSITION_FLOOR:
            a.azimuth = 2 * kPi * camera.pan;
            a.elevation = (1 - camera.tilt) * vr;
            break;
        default:  // wall
            a.side = 2 * (0.5 - camera.pan) * hr;
            a.elevation = 2 * (0.5 - camera.tilt) * vr;
            break;
    }
    return a;
}

LensProjector MakeLensProjector(const ViewAngles& angles, const PanTiltRanges& ranges,
                                const Lens& lens) {
    const double cA = std::cos(angles.azimuth), sA = std::sin(angles.azimuth);
    const double cX = std::cos(angles.side), sX = std::sin(angles.side);
    const double cE = std::cos(angles.elevation), sE = std::sin(angles.elevation);
    // Rz(-A) * Ry(-X) * Rx(-E), written out.
    // clang-format off
    const double q[9] = {
        cA * cX,  sA * cE + sE * sX * cA, sA * sE - sX * cA * cE,
        -sA * cX, cA * cE - sX * sA * sE, cA * sE + sX * sA * cE,
        sX,       -sE * cX,               cX * cE,
    };
    // clang-format on
    LensProjector p;
    const double k = ranges.pixelSize;
    const double r = ranges.sphereRadius;
    for (int row = 0; row < 3; ++row) {
        p.m[row * 3 + 0] = static_cast<float>(q[row * 3 + 0] * k);
        p.m[row * 3 + 1] = static_cast<float>(q[row * 3 + 1] * k);
        p.m[row * 3 + 2] = static_cast<float>(q[row * 3 + 2] * r);
    }
    p.lens = lens;
    return p;
}

LensProjector MakeLensProjector(const ViewAngles& angles, const PanTiltRanges& ranges,
                                int inputWidth, int inputHeight) {
    return MakeLensProjector(angles, ranges, PerspectiveLens(inputWidth, inputHeight));
}

void LensProjector::Project(float u, float v, float& x, float& y) const {
    const float px = m[0] * u + m[1] * v + m[2];
    const float py = m[3] * u + m[4] * v + m[5];
    const float pz = m[6] * u + m[7] * v + m[8];
    lens.RayToInput(px, py, pz, x, y);
}

}  // namespace dewarping
