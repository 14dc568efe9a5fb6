// Test oracle: the perspective lens model written out directly in double
// precision, from rotation matrices rather than the builder's expanded
// product, plus its inverse (input position -> 3-D direction).
#pragma once

#include <cmath>

namespace perspective_test {

constexpr double kPi = 3.141592653589793;

struct Vec3 {
    double x, y, z;
};

struct Mat3 {
    double a[3][3];
    Vec3 operator*(const Vec3& v) const {
        return {a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z,
                a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z,
                a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z};
    }
    Mat3 operator*(const Mat3& b) const {
        // Zeroed first because the loops accumulate with +=.
        Mat3 r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r.a[i][j] += a[i][k] * b.a[k][j];
        return r;
    }
};

inline Mat3 RotX(double t) {
    return {{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}};
}
inline Mat3 RotY(double t) {
    return {{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}};
}
inline Mat3 RotZ(double t) {
    return {{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}};
}

// One perspective view of a W x H fisheye input.
struct OracleView {
    int inputWidth, inputHeight, viewWidth, viewHeight, position;
    double pan, tilt, zoom;

    double R() const { return 0.28 * inputWidth; }
    // Plane units per view pixel. K times viewWidth is the plane width 0.9375 W / zoom, so the
    // field of view does not depend on the view's size.
    double K() const { return (double(inputWidth) / viewWidth) / zoom * 0.9375; }
    double HorizontalRange() const {
        const double f = std::trunc(inputWidth * 0.9375 / zoom);
        // For W = 640 and zoom 1 the plane is 600 wide: atan(179.2 / 300) = 30.85 degrees, less
        // 0.8. Half the view spans 59.15 degrees, so at full pan its edge stays at 89.2, just
        // short of 90.
        return std::atan(R() / (f * 0.5)) - 0.8 * kPi / 180;
    }
    double VerticalRange() const {
        // The height is taken as three quarters of the width, whatever viewHeight is.
        const double fv = std::trunc(0.75 * inputWidth * 0.9375 / zoom);
        return std::atan(R() / (fv * 0.5)) - 0.8 * kPi / 180;
    }
    Mat3 Rotation() const {
        double a = 0, x = 0, e = 0;
        if (position == 0) {
            // Here tilt 0 looks along the lens axis and tilt 1 is the farthest out; position 1
            // reverses that. In the last case pan and tilt of 0.5 look along the axis.
            a = 2 * kPi * (1 - pan);
            e = -tilt * VerticalRange();
        } else if (position == 1) {
            a = 2 * kPi * pan;
            e = (1 - tilt) * VerticalRange();
        } else {
            x = 2 * (0.5 - pan) * HorizontalRange();
            e = 2 * (0.5 - tilt) * VerticalRange();
        }
        // Applied right to left: tilt, then sideways turn, then spin about the lens axis.
        return RotZ(-a) * RotY(-x) * RotX(-e);
    }
    // World ray of view pixel (column px, row py).
    Vec3 Ray(double px, double py) const {
        // Integer halves: in a view 213 wide, column 106 is on the axis.
        const double u = px - viewWidth / 2;
        const double v = py - viewHeight / 2;
        return Rotation() * Vec3{K() * u, K() * v, R()};
    }
    // Stereographic fisheye: direction -> input position.
    void ProjectRay(const Vec3& d, double& x, double& y) const {
        const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const double theta = std::acos(d.z / n);
        const double rho = std::sqrt(2.0) * R() * std::tan(theta / 2);
        const double s = std::sqrt(d.x * d.x + d.y * d.y);
        // On the axis s is 0 and the quotient would be 0 / 0; the centre is the answer there.
        x = inputWidth * 0.5 + (s > 0 ? rho * d.x / s : 0);
        y = inputHeight * 0.5 + (s > 0 ? rho * d.y / s : 0);
    }
    void Project(double px, double py, double& x, double& y) const {
        ProjectRay(Ray(px, py), x, y);
    }
    // Input position -> unit direction (the lens's inverse).
    Vec3 Unproject(double x, double y) const {
        const double dx = x - inputWidth * 0.5, dy = y - inputHeight * 0.5;
        const double rho = std::sqrt(dx * dx + dy * dy);
        // Inverts rho = sqrt(2) R tan(theta / 2) from ProjectRay.
        const double theta = 2 * std::atan(rho / (std::sqrt(2.0) * R()));
        if (rho == 0) return {0, 0, 1};
        return {std::sin(theta) * dx / rho, std::sin(theta) * dy / rho, std::cos(theta)};
    }
};

}  // namespace perspective_test
