/*
 * Checks the chain from camera settings to input position with numbers worked out beforehand.
 * PanTiltRange turns input width, view width and zoom into the sphere radius, pixel size and angle
 * limits; ViewOrientation uses the limits to turn pan and tilt into a rotation, and
 * MakeLensProjector joins both with the input size. The later tests look at the ranges alone and
 * at the axis, where the projection has a special case.
 */
#include "maps/perspective/lens_projection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dewarping {
namespace {

constexpr double kDegrees = 180 / 3.141592653589793;

// Input position of the view pixel (column, row) of a rw x rh view.
void NodePosition(int position, double pan, double tilt, double zoom, int column, int row, float& x,
                  float& y, int rw = 320, int rh = 240) {
    const tagPTZ_VALUE camera = {pan, tilt, zoom, 0, 0};
    const PanTiltRanges ranges = PanTiltRange(640, rw, zoom);
    const LensProjector lens =
        MakeLensProjector(ViewOrientation(position, camera, ranges), ranges, 640, 480);
    // Project takes offsets from the view centre, with the same integer halving as the view.
    // Column 320 of a 320-wide view is allowed: it is the edge one past the last pixel.
    lens.Project(static_cast<float>(column - rw / 2), static_cast<float>(row - rh / 2), x, y);
}

struct NodeCase {
    const char* name;
    int position;
    double pan, tilt;
    int column, row;
    double x, y;
};

class WorkedNodeTest : public ::testing::TestWithParam<NodeCase> {};

// W = 640, H = 480, a 320 x 240 view at zoom 1: R = 179.2, k = 1.875.
TEST_P(WorkedNodeTest, LandsWhereTheLensModelSays) {
    // For the top left corner the plane offset is (-300, -225), length 375. The angle is atan(375
    // / 179.2) = 64.46 degrees, the radius sqrt(2) * 179.2 * tan(32.23) = 159.8, and the position
    // (320 - 0.8 * 159.8, 240 - 0.6 * 159.8) = (192.2, 144.1).
    const NodeCase c = GetParam();
    float x, y;
    NodePosition(c.position, c.pan, c.tilt, 1.0, c.column, c.row, x, y);
    EXPECT_NEAR(x, c.x, 0.05) << c.name;
    EXPECT_NEAR(y, c.y, 0.05) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ceiling640, WorkedNodeTest,
    ::testing::Values(NodeCase{"centre", 0, 0, 0, 160, 120, 320, 240},
                      NodeCase{"top left", 0, 0, 0, 0, 0, 192.2, 144.1},
                      NodeCase{"bottom right", 0, 0, 0, 320, 240, 447.8, 335.9},
                      NodeCase{"tilt 1", 0, 0, 1, 160, 120, 320, 153.4},
                      NodeCase{"pan 0.25 tilt 1", 0, 0.25, 1, 160, 120, 406.6, 240},
                      NodeCase{"floor", 1, 0, 0, 160, 120, 320, 326.6},
                      NodeCase{"wall centre", 2, 0.5, 0.5, 160, 120, 320, 240},
                      NodeCase{"wall pan 0", 2, 0, 0.5, 160, 120, 252.0, 240}),
    [](const ::testing::TestParamInfo<NodeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in names: "tilt 1" becomes
        // "tilt_1".
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(PanTiltRange, RangesInDegrees) {
    const PanTiltRanges z1 = PanTiltRange(640, 320, 1.0);
    EXPECT_FLOAT_EQ(z1.sphereRadius, 179.2f);
    EXPECT_FLOAT_EQ(z1.pixelSize, 1.875f);
    EXPECT_NEAR(z1.horizontal * kDegrees, 30.05, 0.01);
    EXPECT_NEAR(z1.vertical * kDegrees, 37.74, 0.01);
    // Half the horizontal field of view: atan of half the plane width over R.
    EXPECT_NEAR(std::atan(160 * z1.pixelSize / z1.sphereRadius) * kDegrees, 59.15, 0.01);
    // Zooming in narrows the view, so it may turn farther: the plane is 300 wide and atan(179.2 /
    // 150) - 0.8 gives 49.27 degrees.
    const PanTiltRanges z2 = PanTiltRange(640, 320, 2.0);
    EXPECT_NEAR(z2.horizontal * kDegrees, 49.27, 0.01);
    EXPECT_NEAR(z2.vertical * kDegrees, 57.08, 0.01);
}

TEST(PanTiltRange, ViewPixelSizeIsARealQuotient) {
    // 1280 / 426 is 3.0047, not 3: the field of view does not depend on how
    // evenly the view divides the input.
    const PanTiltRanges r = PanTiltRange(1280, 426, 1.0);
    EXPECT_NEAR(r.pixelSize, 1280.0 / 426 * 0.9375, 1e-6);
    // Half the plane width over the radius is (0.9375 W / 2) / (0.28 W), so W cancels.
    EXPECT_NEAR(213 * r.pixelSize / r.sphereRadius, 0.9375 / 0.56, 1e-5);
}

TEST(LensProjector, OnAxisPixelLandsOnTheCentre) {
    const tagPTZ_VALUE camera = {0, 0, 1, 0, 0};
    const PanTiltRanges ranges = PanTiltRange(640, 320, 1.0);
    const LensProjector lens =
        MakeLensProjector(ViewOrientation(0, camera, ranges), ranges, 640, 480);
    float x, y;
    // The ray has no sideways part here, so dividing by that part's length would give 0 / 0.
    lens.Project(0, 0, x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_FLOAT_EQ(x, 320);
    EXPECT_FLOAT_EQ(y, 240);
}

}  // namespace
}  // namespace dewarping
