// Test oracle for calibrated lenses and the views through them, written
// from the documented geometry (docs/lenses.md) with its own formulas: each
// radial law and its inverse in closed form (the polynomial inverted by
// bisection), the mount as a product of axis rotations, and the perspective
// camera from rotation matrices. Nothing here calls the library's lens code.
#pragma once

#include <cmath>

#include "dewarping.h"
#include "maps/perspective/lens_oracle.h"

namespace lens_truth {

using perspective_test::Mat3;
using perspective_test::RotX;
using perspective_test::RotY;
using perspective_test::RotZ;
using perspective_test::Vec3;
constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;

inline Mat3 Transpose(const Mat3& m) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.a[i][j] = m.a[j][i];
    return t;
}

// A lens as the public record gives it (no table laws here).
struct TruthLens {
    int projection;
    double cx, cy, radius, fov, factor;
    double k[4];

    // Unscaled law g(theta); rho = f g(theta), f = radius / g(fov / 2).
    double Law(double t) const {
        switch (projection) {
            case LENS_PROJECTION_EQUIDISTANT: return t;
            case LENS_PROJECTION_EQUISOLID: return 2 * std::sin(t / 2);
            case LENS_PROJECTION_STEREOGRAPHIC: return 2 * std::tan(t / 2);
            case LENS_PROJECTION_ORTHOGRAPHIC: return std::sin(std::fmin(t, kPi / 2));
            default: {
                const double t2 = t * t;
                return t * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
            }
        }
    }
    double F() const { return radius / Law(fov * kDeg / 2); }
    double Rho(double t) const { return F() * Law(t); }
    double Theta(double rho) const {
        const double g = rho / F();
        switch (projection) {
            case LENS_PROJECTION_EQUIDISTANT: return g;
            case LENS_PROJECTION_EQUISOLID: return 2 * std::asin(std::fmin(1.0, g / 2));
            case LENS_PROJECTION_STEREOGRAPHIC: return 2 * std::atan(g / 2);
            case LENS_PROJECTION_ORTHOGRAPHIC: return std::asin(std::fmin(1.0, g));
            default: {
                double lo = 0, hi = fov * kDeg / 2 * 1.2;
                for (int i = 0; i < 52; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    (Law(mid) < g ? lo : hi) = mid;
                }
                return 0.5 * (lo + hi);
            }
        }
    }
    // Lens-frame direction to input position.
    void Project(const Vec3& d, double& x, double& y) const {
        const double s = std::hypot(d.x, d.y);
        const double rho = Rho(std::atan2(s, d.z));
        x = cx + (s > 0 ? factor * rho * d.x / s : 0);
        y = cy + (s > 0 ? rho * d.y / s : 0);
    }
    // Input position to the lens-frame unit direction.
    Vec3 Unproject(double x, double y) const {
        const double dx = (x - cx) / factor, dy = y - cy;
        const double rho = std::hypot(dx, dy);
        if (rho == 0) return {0, 0, 1};
        const double t = Theta(rho);
        return {std::sin(t) * dx / rho, std::sin(t) * dy / rho, std::cos(t)};
    }
    tagLens Record() const {
        tagLens l{};
        l.projection = projection;
        l.centerX = cx;
        l.centerY = cy;
        l.radius = radius;
        l.fieldOfView = fov;
        l.pixelFactor = factor;
        for (int i = 0; i < 4; ++i) l.k[i] = k[i];
        return l;
    }
};

// The camera as it hangs: its axes in nominal coordinates are the columns of
// C = Rx(tilt) Rz(roll), Rx swinging the axis toward the image's +y, Rz the
// x axis toward +y; a nominal ray's lens coordinates are C^T ray.
inline Mat3 Hanging(double tiltDeg, double rollDeg) {
    return RotX(-tiltDeg * kDeg) * RotZ(rollDeg * kDeg);
}

// One perspective camera through a lens of half field h: the documented view
// model, ranges reaching h rather than 90 degrees.
struct TruthView {
    int inputWidth, viewWidth, viewHeight, position;
    double pan, tilt, zoom, halfField;

    double R() const { return 0.28 * inputWidth; }
    double K() const { return (double(inputWidth) / viewWidth) / zoom * 0.9375; }
    double Range(double factor) const {
        const double f = std::trunc(factor * inputWidth * 0.9375 / zoom);
        return std::fmax(0.0, halfField - std::atan(f * 0.5 / R()) - 0.8 * kDeg);
    }
    Mat3 Rotation() const {
        double a = 0, x = 0, e = 0;
        const double vr = Range(0.75);
        if (position == POSITION_CEILING) {
            a = 2 * kPi * (1 - pan);
            e = -tilt * vr;
        } else if (position == POSITION_FLOOR) {
            a = 2 * kPi * pan;
            e = (1 - tilt) * vr;
        } else {
            x = 2 * (0.5 - pan) * Range(1.0);
            e = 2 * (0.5 - tilt) * vr;
        }
        return RotZ(-a) * RotY(-x) * RotX(-e);
    }
    // Nominal-frame ray of view pixel (px, py).
    Vec3 Ray(double px, double py) const {
        return Rotation() * Vec3{K() * (px - viewWidth / 2), K() * (py - viewHeight / 2), R()};
    }
};

}  // namespace lens_truth
