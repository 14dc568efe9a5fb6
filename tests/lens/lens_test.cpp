#include "lens/lens.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens/builtin_lens.h"
#include "maps/perspective/lens_oracle.h"

namespace dewarping {
namespace {

constexpr double kDegree = 3.141592653589793 / 180;

struct LensCase {
    const char* name;
    Lens lens;
    double maxTheta;  // the field the round trips cover, radians
};

// The built-in lenses at a few frame sizes, odd ones included (the centres
// are then half-integer or truncated), each over the field it serves and
// beyond: the perspective views look at most 90 degrees off the axis, but
// the law holds nearly to the back of the sphere.
const LensCase kLenses[] = {
    {"perspective 640x480", PerspectiveLens(640, 480), 170 * kDegree},
    {"perspective 1281x961", PerspectiveLens(1281, 961), 170 * kDegree},
    {"perspective 2992x2992", PerspectiveLens(2992, 2992), 170 * kDegree},
    {"aiming 640x480", AimingLens(640, 480), 80 * kDegree},
    {"aiming 1921x1081", AimingLens(1921, 1081), 80 * kDegree},
};

class LensRoundTrip : public ::testing::TestWithParam<LensCase> {};

TEST_P(LensRoundTrip, UnprojectInvertsProject) {
    const Lens& lens = GetParam().lens;
    for (double theta = 0; theta <= GetParam().maxTheta; theta += 0.25 * kDegree) {
        const double rho = lens.Project(theta);
        EXPECT_NEAR(lens.Unproject(rho), theta, 1e-12) << theta / kDegree;
    }
}

// Ray to input and back to the same direction, in double precision, over the
// field and the full turn about the axis.
TEST_P(LensRoundTrip, InputToRayInvertsRayToInput) {
    const Lens& lens = GetParam().lens;
    for (double theta = 0.1 * kDegree; theta <= GetParam().maxTheta; theta += 1.7 * kDegree) {
        for (double phi = 0; phi < 360 * kDegree; phi += 7.3 * kDegree) {
            // Any length: the lens reads only the direction.
            const double length = 3.5;
            const double px = length * std::sin(theta) * std::cos(phi);
            const double py = length * std::sin(theta) * std::sin(phi);
            const double pz = length * std::cos(theta);
            double x, y;
            lens.RayToInput(px, py, pz, x, y);
            const LensRay ray = lens.InputToRay(x, y);
            EXPECT_NEAR(ray.x, px / length, 1e-9) << theta / kDegree << " " << phi / kDegree;
            EXPECT_NEAR(ray.y, py / length, 1e-9) << theta / kDegree << " " << phi / kDegree;
            EXPECT_NEAR(ray.z, pz / length, 1e-9) << theta / kDegree << " " << phi / kDegree;
            EXPECT_NEAR(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z, 1.0, 1e-12);
        }
    }
}

// Input to ray and back to the same input position: every pixel of a frame
// that lies within the field.
TEST_P(LensRoundTrip, RayToInputInvertsInputToRay) {
    const Lens& lens = GetParam().lens;
    const double reach = lens.Project(GetParam().maxTheta);
    const double cx = lens.circle.centerX, cy = lens.circle.centerY;
    for (double y = cy - reach; y <= cy + reach; y += reach / 37) {
        for (double x = cx - reach; x <= cx + reach; x += reach / 41) {
            if (std::hypot(x - cx, y - cy) > reach) continue;
            const LensRay ray = lens.InputToRay(x, y);
            double bx, by;
            lens.RayToInput(ray.x, ray.y, ray.z, bx, by);
            // The tolerance grows with the distance from the centre, where the
            // law gets steep.
            const double tolerance = 1e-9 * (1 + reach);
            EXPECT_NEAR(bx, x, tolerance) << x << "," << y;
            EXPECT_NEAR(by, y, tolerance) << x << "," << y;
        }
    }
    // The centre itself: the on-axis ray, which the sphere clamp keeps finite.
    const LensRay axis = lens.InputToRay(cx, cy);
    EXPECT_EQ(axis.z, 1.0);
    double bx, by;
    lens.RayToInput(axis.x, axis.y, axis.z, bx, by);
    EXPECT_NEAR(bx, cx, 1e-6);
    EXPECT_NEAR(by, cy, 1e-6);
}

// The single-precision path the table nodes take keeps within a hundredth of
// a pixel of the double one (the float arccosine near the axis is the
// largest term).
TEST_P(LensRoundTrip, SinglePrecisionFollowsDouble) {
    const Lens& lens = GetParam().lens;
    const double maxTheta = std::fmin(GetParam().maxTheta, 90 * kDegree);
    for (double theta = 1 * kDegree; theta <= maxTheta; theta += 3.1 * kDegree) {
        for (double phi = 0; phi < 360 * kDegree; phi += 11.9 * kDegree) {
            const float px = static_cast<float>(std::sin(theta) * std::cos(phi));
            const float py = static_cast<float>(std::sin(theta) * std::sin(phi));
            const float pz = static_cast<float>(std::cos(theta));
            float xf, yf;
            lens.RayToInput(px, py, pz, xf, yf);
            double xd, yd;
            lens.RayToInput<double>(px, py, pz, xd, yd);
            EXPECT_NEAR(xf, xd, 0.01) << theta / kDegree << " " << phi / kDegree;
            EXPECT_NEAR(yf, yd, 0.01) << theta / kDegree << " " << phi / kDegree;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, LensRoundTrip, ::testing::ValuesIn(kLenses),
                         [](const ::testing::TestParamInfo<LensCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// The perspective lens against the test oracle, which writes the same
// stereographic lens independently: direction to input through acos and the
// half-angle tangent, and back through the arctangent.
TEST(PerspectiveLens, AgreesWithTheIndependentOracle) {
    for (const auto& size : {std::make_pair(640, 480), std::make_pair(1281, 961)}) {
        const perspective_test::OracleView oracle = {size.first, size.second, 320, 240, 0, 0, 0, 1};
        const Lens lens = PerspectiveLens(size.first, size.second);
        for (double theta = 0.5 * kDegree; theta < 120 * kDegree; theta += 2.3 * kDegree) {
            for (double phi = 0; phi < 360 * kDegree; phi += 13.7 * kDegree) {
                const perspective_test::Vec3 d = {std::sin(theta) * std::cos(phi),
                                                  std::sin(theta) * std::sin(phi), std::cos(theta)};
                double ox, oy, x, y;
                oracle.ProjectRay(d, ox, oy);
                lens.RayToInput(d.x, d.y, d.z, x, y);
                EXPECT_NEAR(x, ox, 1e-9);
                EXPECT_NEAR(y, oy, 1e-9);
                const perspective_test::Vec3 od = oracle.Unproject(ox, oy);
                const LensRay ray = lens.InputToRay(ox, oy);
                EXPECT_NEAR(ray.x, od.x, 1e-12);
                EXPECT_NEAR(ray.y, od.y, 1e-12);
                EXPECT_NEAR(ray.z, od.z, 1e-12);
            }
        }
    }
}

// The built-in numbers, by hand: R = 0.28 W and the 90-degree ring at
// sqrt(2) R for the views, 0.456 W with truncated centres for the
// panoramas, 0.27 W with truncated centres for aiming.
TEST(BuiltInLens, SpecifiedNumbers) {
    const Lens p = PerspectiveLens(641, 481);
    EXPECT_EQ(p.projection, LensProjection::kSphereStereographic);
    EXPECT_DOUBLE_EQ(p.sphereRadius, 179.48);
    EXPECT_DOUBLE_EQ(p.circle.centerX, 320.5);
    EXPECT_DOUBLE_EQ(p.circle.centerY, 240.5);
    EXPECT_NEAR(p.circle.radius, 253.82305, 1e-5);

    const FisheyeCircle c = PanoramaCircle(641, 481);
    EXPECT_DOUBLE_EQ(c.centerX, 320);
    EXPECT_DOUBLE_EQ(c.centerY, 240);
    EXPECT_DOUBLE_EQ(c.radius, 292.296);

    const Lens a = AimingLens(641, 481);
    EXPECT_EQ(a.projection, LensProjection::kRectilinear);
    EXPECT_DOUBLE_EQ(a.sphereRadius, 173.07);
    EXPECT_DOUBLE_EQ(a.circle.centerX, 320);
    EXPECT_DOUBLE_EQ(a.circle.centerY, 240);
    // A pinhole: 45 degrees lands one focal length out.
    EXPECT_NEAR(a.Project(45 * kDegree), 173.07, 1e-9);
}

}  // namespace
}  // namespace dewarping
