#include "lens/mounting.h"

#include <cmath>

namespace dewarping {
namespace {

constexpr double kDegree = 3.141592653589793 / 180;

Rotation Multiply(const Rotation& a, const Rotation& b) {
    Rotation p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return p;
}

}  // namespace

Rotation MountRotation(double tiltDegrees, double rollDegrees) {
    const double ct = std::cos(tiltDegrees * kDegree), st = std::sin(tiltDegrees * kDegree);
    const double cr = std::cos(rollDegrees * kDegree), sr = std::sin(rollDegrees * kDegree);
    // The hanging camera's axes in nominal coordinates are the columns of
    // C = Rx(tilt) Rz(roll): Rx takes z toward +y, Rz takes x toward +y.
    // A nominal ray's lens coordinates are its components along those axes,
    // C^T ray = Rz(roll)^T Rx(tilt)^T ray.
    Rotation rxT, rzT;
    rxT.m[0][0] = 1;
    rxT.m[0][1] = 0;
    rxT.m[0][2] = 0;
    rxT.m[1][0] = 0;
    rxT.m[1][1] = ct;
    rxT.m[1][2] = -st;
    rxT.m[2][0] = 0;
    rxT.m[2][1] = st;
    rxT.m[2][2] = ct;
    rzT.m[0][0] = cr;
    rzT.m[0][1] = sr;
    rzT.m[0][2] = 0;
    rzT.m[1][0] = -sr;
    rzT.m[1][1] = cr;
    rzT.m[1][2] = 0;
    rzT.m[2][0] = 0;
    rzT.m[2][1] = 0;
    rzT.m[2][2] = 1;
    return Multiply(rzT, rxT);
}

LensRay Rotate(const Rotation& r, const LensRay& v) {
    return LensRay{r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
                   r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
                   r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

LensRay RotateBack(const Rotation& r, const LensRay& v) {
    return LensRay{r.m[0][0] * v.x + r.m[1][0] * v.y + r.m[2][0] * v.z,
                   r.m[0][1] * v.x + r.m[1][1] * v.y + r.m[2][1] * v.z,
                   r.m[0][2] * v.x + r.m[1][2] * v.y + r.m[2][2] * v.z};
}

}  // namespace dewarping
