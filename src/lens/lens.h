// The fisheye lens: where a ray from the camera lands on the input image
// (RayToInput), and which ray an input position came from (InputToRay).
//
// Lens space: +z is the lens axis, which meets the input image at the
// circle centre; +x runs to the right and +y downward in the input image. A
// ray at angle theta from the axis lands at distance rho = Project(theta)
// from the centre, in the direction of its (x, y) part; Unproject is the
// inverse of that radial law. Positions are input pixels; for the built-in
// lenses horizontally in effective-width units in maximum-resolution mode
// (the builders stretch them afterwards), while a calibrated lens works in
// the frame's own pixels and stretches offsets across by its pixelFactor
// (the maximum-resolution stretch is the factor input width / effective
// width).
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

#include "lens/portable_math.h"
#include "lens/radial_curves.h"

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
    // The built-in lenses (lens/builtin_lens.h), parameterised by sphereRadius.
    //
    // rho = sqrt(2) R tan(theta / 2): stereographic, focal length R / sqrt(2).
    // The perspective views' lens; R = sphereRadius.
    kSphereStereographic,
    // rho = R tan(theta): a pinhole of focal length R. The model the aiming
    // query inverts; R = sphereRadius.
    kRectilinear,

    // Calibrated lenses (lens/lens_record.h), parameterised by focalLength f,
    // which puts the ray at half the field of view on the circle's radius.
    kEquidistant,    // rho = f theta
    kEquisolid,      // rho = 2 f sin(theta / 2)
    kStereographic,  // rho = 2 f tan(theta / 2)
    kOrthographic,   // rho = f sin(theta), theta <= 90 degrees
    kPolynomial,     // rho = f theta_d(theta), lens/radial_curves.h
    kTable,          // rho = f table(theta), lens/radial_curves.h
};

// Whether the lens is a calibrated one, with its own centre, field of view
// and horizontal pixel factor, rather than one of the built-in two.
constexpr bool IsCalibrated(LensProjection projection) {
    return projection != LensProjection::kSphereStereographic &&
           projection != LensProjection::kRectilinear;
}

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
    double sphereRadius = 0.0;  // R, input pixels, > 0 (built-in lenses)

    // Calibrated lenses only; MakeLens (lens/lens_record.h) sets them from a
    // validated record. circle.radius is then where rays at halfField land.
    double focalLength = 0.0;     // f, input pixels, > 0
    double halfField = 0.0;       // half the field of view, radians, (0, pi)
    double pixelFactor = 1.0;     // input x = centerX + pixelFactor * dx, > 0
    RadialPolynomial polynomial;  // kPolynomial: theta_d(theta)
    RadialTable table;            // kTable: radius / f against theta

    // Distance from the centre, in input pixels, of a ray at theta radians
    // from the axis (0 <= theta < pi for the stereographic law, < pi / 2 for
    // the rectilinear one).
    // Calibrated lenses: any theta, odd in theta; the orthographic law holds
    // at f beyond 90 degrees, the polynomial and table laws continue along
    // their tangent beyond their end (lens/radial_curves.h).
    template <typename T>
    T Project(T theta) const {
        const T r = static_cast<T>(sphereRadius);
        switch (projection) {
            case LensProjection::kRectilinear:
                return r * LensTan(theta);
            case LensProjection::kSphereStereographic:
                break;
            case LensProjection::kEquidistant:
            case LensProjection::kEquisolid:
            case LensProjection::kStereographic:
            case LensProjection::kOrthographic:
            case LensProjection::kPolynomial:
            case LensProjection::kTable:
                return static_cast<T>(ProjectCalibrated(static_cast<double>(theta)));
        }
        return std::sqrt(static_cast<T>(2)) * r * LensTan(theta / 2);
    }

    // Angle from the axis, in radians, of the ray that lands rho input
    // pixels from the centre (rho >= 0). A signed rho gives the signed angle.
    // Calibrated lenses: exact inverses of Project, the closed forms through
    // their inverse functions (a rho beyond the orthographic or equisolid
    // law's reach gives its largest angle), the polynomial and table by a
    // bracketed Newton solve.
    template <typename T>
    T Unproject(T rho) const {
        const T r = static_cast<T>(sphereRadius);
        switch (projection) {
            case LensProjection::kRectilinear:
                return std::atan(rho / r);
            case LensProjection::kSphereStereographic:
                break;
            case LensProjection::kEquidistant:
            case LensProjection::kEquisolid:
            case LensProjection::kStereographic:
            case LensProjection::kOrthographic:
            case LensProjection::kPolynomial:
            case LensProjection::kTable:
                return static_cast<T>(UnprojectCalibrated(static_cast<double>(rho)));
        }
        return 2 * std::atan(rho / (std::sqrt(static_cast<T>(2)) * r));
    }

    // Input position of the ray (px, py, pz), any length > 0. The ray's
    // height on the sphere of radius R gives its angle; the radial law
    // scales its (x, y) part to rho. In single precision this is the
    // perspective builder's specified node projection, operation for
    // operation.
    // A calibrated lens takes the ray's angle from the axis directly (no
    // sphere, no clamp), in double precision whatever T.
    template <typename T>
    void RayToInput(T px, T py, T pz, T& x, T& y) const {
        if (IsCalibrated(projection)) {
            double dx, dy;
            RayOffsetCalibrated(px, py, pz, dx, dy);
            x = static_cast<T>(circle.centerX + dx);
            y = static_cast<T>(circle.centerY + dy);
            return;
        }
        const T r = static_cast<T>(sphereRadius);
        const T n = std::sqrt(px * px + py * py + pz * pz);
        T z = r * pz / n;
        if (z >= r) z = r - static_cast<T>(kAxisClampMargin);
        if (z <= -r) z = static_cast<T>(kAxisClampMargin) - r;
        const T theta = LensAcos(z / r);
        const T rho = Project(theta);
        // rho over the distance of the sphere point from the axis.
        const T f = rho / std::sqrt(r * r - z * z);
        circle.Place(px * f * r / n, py * f * r / n, x, y);
    }

    // The unit ray that lands on input position (x, y).
    LensRay InputToRay(double x, double y) const {
        // pixelFactor is 1 for the built-in lenses, and x / 1 is x.
        const double dx = (x - circle.centerX) / pixelFactor;
        const double dy = y - circle.centerY;
        const double rho = std::sqrt(dx * dx + dy * dy);
        if (rho == 0) return LensRay{};
        const double theta = Unproject(rho);
        const double s = std::sin(theta) / rho;
        return LensRay{s * dx, s * dy, std::cos(theta)};
    }

    // The calibrated laws, double precision (calibrated_lens.cpp).
    double ProjectCalibrated(double theta) const;
    double UnprojectCalibrated(double rho) const;
    // Offset from the centre, input pixels, of the ray (px, py, pz), any
    // length > 0: the direction of its (x, y) part, at Project(its angle),
    // stretched across by pixelFactor. The on-axis ray lands on the centre.
    void RayOffsetCalibrated(double px, double py, double pz, double& dx, double& dy) const;
};

}  // namespace dewarping
