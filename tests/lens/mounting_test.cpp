#include "lens/mounting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens/lens_record.h"

namespace dewarping {
namespace {

constexpr double kDegree = 3.141592653589793 / 180;

struct Mount {
    double tilt, roll;  // degrees
};
const Mount kMounts[] = {{0, 0}, {7, 0}, {0, -4}, {12, 3}, {-5.5, 9}, {30, -20}};

double Dot(const LensRay& a, const LensRay& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

LensRay Along(const LensRay& a, double s, const LensRay& b, double t) {
    return {s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z};
}

// The hanging camera's axes in nominal coordinates, built from the words of
// the convention rather than from matrices: the axis swings by tilt from +z
// toward +y, the down axis with it; then right and down turn by roll about
// the axis, right toward down.
void CameraAxes(const Mount& m, LensRay& right, LensRay& down, LensRay& axis) {
    const double t = m.tilt * kDegree, r = m.roll * kDegree;
    axis = {0, std::sin(t), std::cos(t)};
    const LensRay down0 = {0, std::cos(t), -std::sin(t)};
    const LensRay right0 = {1, 0, 0};
    right = Along(right0, std::cos(r), down0, std::sin(r));
    down = Along(right0, -std::sin(r), down0, std::cos(r));
}

// A nominal ray's lens coordinates are its components along the hanging
// camera's axes; rotating back restores it; the rotation keeps lengths.
TEST(Mounting, RotationMatchesTheCameraAxesAndInverts) {
    for (const Mount& m : kMounts) {
        const Rotation rot = MountRotation(m.tilt, m.roll);
        LensRay right, down, axis;
        CameraAxes(m, right, down, axis);
        for (double a = -150; a <= 150; a += 25) {
            for (double b = -80; b <= 80; b += 20) {
                const LensRay w = {std::cos(b * kDegree) * std::sin(a * kDegree),
                                   std::sin(b * kDegree),
                                   std::cos(b * kDegree) * std::cos(a * kDegree)};
                const LensRay v = Rotate(rot, w);
                EXPECT_NEAR(v.x, Dot(w, right), 1e-15);
                EXPECT_NEAR(v.y, Dot(w, down), 1e-15);
                EXPECT_NEAR(v.z, Dot(w, axis), 1e-15);
                const LensRay back = RotateBack(rot, v);
                EXPECT_NEAR(back.x, w.x, 1e-15);
                EXPECT_NEAR(back.y, w.y, 1e-15);
                EXPECT_NEAR(back.z, w.z, 1e-15);
            }
        }
    }
    const Rotation identity = MountRotation(0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(identity.m[i][j], i == j ? 1.0 : 0.0);
}

// A wall camera pitched and rolled off level, seen through a calibrated
// lens: where does the world's horizon, and a world vertical line, land in
// the input, and which input pixels does a level view sample? The scene is
// imaged through the camera axes above; the view is a level rectilinear
// camera in the nominal frame, its rays (u, v, 1) corrected by the mount
// rotation before the lens. Its row v = 0 samples exactly the horizon, its
// column u = tan(a) exactly the vertical at azimuth a: the horizon comes out
// level and verticals vertical. Without the correction the same view misses
// them by tens of pixels.
TEST(Mounting, LevelViewSamplesTheHorizonAndTheVerticals) {
    LensRecord record = {};
    record.projection = kRecordEquisolid;
    record.centerX = 1000;
    record.centerY = 990;
    record.radius = 960;
    record.fieldOfView = 200;
    record.pixelFactor = 1;
    Lens lens;
    ASSERT_EQ(MakeLens(record, lens), LensFault::kNone);
    for (const Mount& m : kMounts) {
        const Rotation rot = MountRotation(m.tilt, m.roll);
        LensRay right, down, axis;
        CameraAxes(m, right, down, axis);
        double worstUncorrected = 0;
        for (double a = -70; a <= 70; a += 5) {
            const double u = std::tan(a * kDegree);
            // v = 0: the horizon; the others: the vertical line in azimuth a,
            // up to 40 degrees above and below the horizon.
            for (double v = -0.8; v <= 0.8; v += 0.2) {
                const LensRay world = {u, v, 1};
                double sx, sy;
                lens.RayToInput(Dot(world, right), Dot(world, down), Dot(world, axis), sx, sy);
                const LensRay corrected = Rotate(rot, world);
                double x, y;
                lens.RayToInput(corrected.x, corrected.y, corrected.z, x, y);
                EXPECT_NEAR(x, sx, 1e-9) << m.tilt << " " << m.roll << " " << a << " " << v;
                EXPECT_NEAR(y, sy, 1e-9) << m.tilt << " " << m.roll << " " << a << " " << v;
                double ux, uy;
                lens.RayToInput(world.x, world.y, world.z, ux, uy);
                worstUncorrected = std::fmax(worstUncorrected, std::hypot(ux - sx, uy - sy));
            }
        }
        if (m.tilt != 0 || m.roll != 0) {
            EXPECT_GT(worstUncorrected, 20) << m.tilt << " " << m.roll;
        }
    }
}

}  // namespace
}  // namespace dewarping
