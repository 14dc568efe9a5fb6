// The fisheye lens: where a ray from the camera lands on the input image
// (RayToInput), and which ray an input position came from (InputToRay).
//
// Lens space: +z is the lens axis, which meets the input image at the
// circle centre; +x runs to the right and +y downward in the input image. A
// ray at angle theta from the axis lands at distance rho = Project(theta)
// from the centre, in the direction of its (x, y) part; Unproject is the
// inverse of that radial law. Positions are input pixels, horizontally in
// effective-width units in maximum-resolution mode.
//
// A lens is a small value: the projection kind selects the radial law, the
// rest are its parameters (a new law is one more kind, one more case in
// Project and Unproject; the compiler lists every switch that misses it). Nothing here knows views
// or tables; the builders run it once per grid node or table entry at configuration time, never per
// frame. Each law is written once as a template, so the single-precision
// instance the builders use keeps its specified operation order (the build
// never contracts into fused multiply-adds) and the double instance serves
// queries and tests.
#pragma once

#include <cmath>

namespace dewarping {

// The image circle: where the lens axis meets the input and how far its
// picture reaches. The panoramas unroll fractions of its radius.
struct FisheyeCircle {
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;

    // Input position of an offset (dx, dy) from the centre.
    template <typename T>
    void Place(T dx, T dy, T& x, T& y) const {
        x = static_cast<T>(centerX) + dx;
        y = static_cast<T>(centerY) + dy;
    }
};

enum class LensProjection {
    // rho = sqrt(2) R tan(theta / 2): stereographic, focal length R / sqrt(2).
    // The perspective views' lens; R = sphereRadius.
    kSphereStereographic,
    // rho = R tan(theta): a pinhole of focal length R. The model the aiming
    // query inverts; R = sphereRadius.
    kRectilinear,
};

// Keeps a ray's height on the sphere off its poles, so the on-axis ray still
// has a finite scale factor. Input pixels.
constexpr float kAxisClampMargin = 0.01f;

// A unit direction in lens space.
struct LensRay {
    double x = 0.0;
    double y = 0.0;
    double z = 1.0;
};

struct Lens {
    LensProjection projection = LensProjection::kSphereStereographic;
    // Centre: where the axis meets the input. Radius: the image circle the
    // projection reaches at the edge of its field (informative; the laws
    // below are parameterised by sphereRadius).
    FisheyeCircle circle;
    double sphereRadius = 0.0;  // R, input pixels, > 0

    // Distance from the centre, in input pixels, of a ray at theta radians
    // from the axis (0 <= theta < pi for the stereographic law, < pi / 2 for
    // the rectilinear one).
    template <typename T>
    T Project(T theta) const {
        const T r = static_cast<T>(sphereRadius);
        switch (projection) {
            case LensProjection::kRectilinear:
                return r * std::tan(theta);
            case LensProjection::kSphereStereographic:
                break;
        }
        return std::sqrt(static_cast<T>(2)) * r * std::tan(theta / 2);
    }

    // Angle from the axis, in radians, of the ray that lands rho input
    // pixels from the centre (rho >= 0). A signed rho gives the signed angle.
    template <typename T>
    T Unproject(T rho) const {
        const T r = static_cast<T>(sphereRadius);
        switch (projection) {
            case LensProjection::kRectilinear:
                return std::atan(rho / r);
            case LensProjection::kSphereStereographic:
                break;
        }
        return 2 * std::atan(rho / (std::sqrt(static_cast<T>(2)) * r));
    }

    // Input position of the ray (px, py, pz), any length > 0. The ray's
    // height on the sphere of radius R gives its angle; the radial law
    // scales its (x, y) part to rho. In single precision this is the
    // perspective builder's specified node projection, operation for
    // operation.
    template <typename T>
    void RayToInput(T px, T py, T pz, T& x, T& y) const {
        const T r = static_cast<T>(sphereRadius);
        const T n = std::sqrt(px * px + py * py + pz * pz);
        T z = r * pz / n;
        if (z >= r) z = r - static_cast<T>(kAxisClampMargin);
        if (z <= -r) z = static_cast<T>(kAxisClampMargin) - r;
        const T theta = std::acos(z / r);
        const T rho = Project(theta);
        // rho over the distance of the sphere point from the axis.
        const T f = rho / std::sqrt(r * r - z * z);
        circle.Place(px * f * r / n, py * f * r / n, x, y);
    }

    // The unit ray that lands on input position (x, y).
    LensRay InputToRay(double x, double y) const {
        const double dx = x - circle.centerX;
        const double dy = y - circle.centerY;
        const double rho = std::sqrt(dx * dx + dy * dy);
        if (rho == 0) return LensRay{};
        const double theta = Unproject(rho);
        const double s = std::sin(theta) / rho;
        return LensRay{s * dx, s * dy, std::cos(theta)};
    }
};

}  // namespace dewarping
