// The radial laws of the calibrated lenses, forward and inverse, in double
// precision. f is the lens's focalLength; the closed forms invert exactly
// through their inverse functions, the polynomial and the table through
// lens/radial_curves.h.
#include <algorithm>
#include <cmath>

#include "lens/lens.h"

namespace dewarping {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPiD = 3.141592653589793;

double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

double Lens::ProjectCalibrated(double theta) const {
    const double f = focalLength;
    switch (projection) {
        case LensProjection::kEquidistant:
            return f * theta;
        case LensProjection::kEquisolid:
            return 2 * f * std::sin(theta / 2);
        case LensProjection::kStereographic:
            return 2 * f * std::tan(theta / 2);
        case LensProjection::kOrthographic:
            // Beyond 90 degrees the law would fold back; it stops at its rim.
            return f * std::sin(Clamp(theta, -kHalfPi, kHalfPi));
        case LensProjection::kPolynomial:
            return f * polynomial.Radius(theta);
        case LensProjection::kTable:
            return f * table.Radius(theta);
        case LensProjection::kSphereStereographic:
        case LensProjection::kRectilinear:
            break;
    }
    return Project(theta);
}

double Lens::UnprojectCalibrated(double rho) const {
    const double f = focalLength;
    switch (projection) {
        case LensProjection::kEquidistant:
            return rho / f;
        case LensProjection::kEquisolid:
            return 2 * std::asin(Clamp(rho / (2 * f), -1, 1));
        case LensProjection::kStereographic:
            return 2 * std::atan(rho / (2 * f));
        case LensProjection::kOrthographic:
            return std::asin(Clamp(rho / f, -1, 1));
        case LensProjection::kPolynomial:
            return polynomial.Angle(rho / f);
        case LensProjection::kTable:
            return table.Angle(rho / f);
        case LensProjection::kSphereStereographic:
        case LensProjection::kRectilinear:
            break;
    }
    return Unproject(rho);
}

void Lens::RayOffsetCalibrated(double px, double py, double pz, double& dx, double& dy) const {
    const double s = std::hypot(px, py);
    if (!(s > 0)) {
        // On the axis, or a degenerate ray: the centre.
        dx = dy = 0;
        return;
    }
    // atan2 keeps the angle accurate near the axis and behind the lens
    // (theta up to pi), where acos of z loses it.
    const double theta = Clamp(std::atan2(s, pz), 0, kPiD);
    const double rho = ProjectCalibrated(theta);
    dx = pixelFactor * (rho * (px / s));
    dy = rho * (py / s);
}

}  // namespace dewarping
