// Aiming from the fisheye image.
//
// Aiming inverts the lens roughly: a point at distance d from the image
// centre lies atan(d / R) from the lens axis, the inverse of the aiming lens
// (a pinhole of focal length R = 0.27 W, lens/builtin_lens.h) rather than of
// the perspective views' stereographic one, and the field factor F maps that
// angle to the camera's tilt fraction, growing with zoom (a narrower view
// reaches further out before its edge hits the circle) up to 0.5.
#include "views/display_queries.h"

#include <cmath>

#include "dewarping.h"
#include "lens/builtin_lens.h"
#include "lens/mounting.h"
#include "views/view_state.h"

namespace dewarping {
namespace {

// F = zoom * 0.14 * 0.13333666666666666 + 0.2933306666666667, at most 0.5:
// about 0.312 at zoom 1, reaching 0.5 near zoom 11.07.
constexpr double kFieldZoomFactor = 0.14;
constexpr double kFieldZoomScale = 0.13333666666666666;
constexpr double kFieldBase = 0.2933306666666667;
constexpr double kFieldLimit = 0.5;

}  // namespace

// An angle offset that cannot be formed (the centre of an image of width 0,
// 0 / 0, or a zoom that is not a number) counts as no offset: the point is
// taken to lie at the centre, where the clamps below have nothing to decide.
static double DefinedOffset(double v) { return std::isnan(v) ? 0.0 : v; }

void PanTiltFromInputPoint(int width, int height, int x, int y, int position, double zoom,
                           double& pan, double& tilt) {
    const Lens lens = AimingLens(width, height);
    double f = zoom * kFieldZoomFactor * kFieldZoomScale + kFieldBase;
    if (f > kFieldLimit) f = kFieldLimit;
    // The lens centre is width / 2 and height / 2 truncated, so the
    // differences are the integer ones, exact in double; with a double sum
    // of squares no point of any image overflows, and the sums equal the
    // 32-bit ones for every frame size the library accepts (exact below 2^53).
    const double ddx = static_cast<double>(x) - lens.circle.centerX;
    const double ddy = static_cast<double>(y) - lens.circle.centerY;

    if (position == POSITION_WALL) {
        // Angles in the horizontal and vertical planes through the axis.
        pan = DefinedOffset(lens.Unproject(ddx) / f * 0.25) + 0.5;
        if (pan < 0.0) pan = 0.0;
        if (pan > 1.0) pan = 1.0;
        tilt = DefinedOffset(lens.Unproject(-ddy) / f * 0.25) + 0.5;
    } else {
        const double p = std::atan2(ddy, ddx) * 0.5 / kPi;  // 0 to the right, clockwise
        const double d2 = ddx * ddx + ddy * ddy;
        const double t = DefinedOffset(lens.Unproject(std::sqrt(d2)) / f * 0.5);
        if (position == POSITION_CEILING) {
            pan = p + 0.25;
            tilt = t;
        } else if (position == POSITION_FLOOR) {
            pan = 1.25 - p;
            tilt = 1.0 - t;
        } else {
            pan = p;
            tilt = t;
        }
        if (pan > 1.0) pan -= 1.0;
        if (pan < 0.0) pan += 1.0;
    }
    if (tilt < 0.0) tilt = 0.0;
    if (tilt > 1.0) tilt = 1.0;
}

// The perspective builder's camera looks along the third column of its view
// rotation (lens_projection.h): ceiling (-sin A sin t, -cos A sin t, cos t)
// with A = 2 pi (1 - pan), t = tilt * Vr; floor (sin A sin e, cos A sin e,
// cos e) with A = 2 pi pan, e = (1 - tilt) Vr; wall (-sin X cos E, sin E,
// cos X cos E) with X = 2 (0.5 - pan) Hr, E = 2 (0.5 - tilt) Vr. Each is
// solved for pan and tilt here.
void PanTiltFromLensPoint(const LensSetting& lens, double x, double y, int position,
                          double horizontalRange, double verticalRange, double& pan,
                          double& tilt) {
    const LensRay ray = RotateBack(lens.mount, lens.lens.InputToRay(x, y));
    auto clamp01 = [](double v) { return std::isnan(v) ? 0.0 : v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
    auto turn = [](double a) {
        double f = a / (2 * kPi);
        f -= std::floor(f);
        return f >= 1.0 ? 0.0 : f;
    };
    const double theta = std::atan2(std::hypot(ray.x, ray.y), ray.z);
    if (position == POSITION_WALL) {
        const double e = std::asin(std::fmax(-1.0, std::fmin(1.0, ray.y)));
        const double side = std::atan2(-ray.x, ray.z);
        pan = clamp01(0.5 - side / (2 * horizontalRange));
        tilt = clamp01(0.5 - e / (2 * verticalRange));
    } else if (position == POSITION_FLOOR) {
        pan = turn(std::atan2(ray.x, ray.y));
        tilt = clamp01(1 - theta / verticalRange);
    } else {
        pan = turn(2 * kPi - std::atan2(-ray.x, -ray.y));
        tilt = clamp01(theta / verticalRange);
    }
}

}  // namespace dewarping
