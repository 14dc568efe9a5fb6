// A synthetic fisheye image of a scene split by a plane through the lens
// (rendered here through the lens model's forward mapping, independent of
// the builder), dewarped through a perspective view and the real bilinear
// remap pass: the plane's edge must come out as a straight line, and on the
// line through the two view pixels that defined the plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lens_oracle.h"
#include "maps/perspective/perspective_view.h"
#include "support/layout_access.h"
#include "support/plan_passes.h"

namespace dewarping {
namespace {

using perspective_test::OracleView;
using perspective_test::Vec3;

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct LineCase {
    const char* name;
    int position;
    double pan, tilt, zoom;
    double x1, y1, x2, y2;  // two view pixels on the edge
};

class StraightLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(StraightLineTest, PlaneEdgeStaysStraight) {
    const LineCase c = GetParam();
    constexpr int kW = 1280, kH = 960, kRW = 640, kRH = 480;
    const OracleView view = {kW, kH, kRW, kRH, c.position, c.pan, c.tilt, c.zoom};

    Vec3 n = Cross(view.Ray(c.x1, c.y1), view.Ray(c.x2, c.y2));
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / len, n.y / len, n.z / len};

    // Fisheye frame: white where the direction lies on the plane's positive
    // side, black on the other, blended over about one input pixel.
    std::vector<std::uint8_t> input(std::size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Vec3 d = view.Unproject(x, y);
            const double side = n.x * d.x + n.y * d.y + n.z * d.z;
            const double v = std::clamp(0.5 + side / 0.008, 0.0, 1.0);
            const std::uint8_t b = static_cast<std::uint8_t>(std::lround(255 * v));
            std::uint8_t* p = &input[(std::size_t(y) * kW + x) * 3];
            p[0] = p[1] = p[2] = b;
        }

    RemapTable table;
    ASSERT_TRUE(dewarping::SizeTable(table, kRW, kRH));
    PerspectiveMapState state;
    const unsigned quality = 1;
    const tagPTZ_VALUE camera = {c.pan, c.tilt, c.zoom, 0, 0};
    ASSERT_TRUE(BuildPerspectiveView(
        state, table, false, 1.0f, kW, kH, kRW, kRH, camera, {0, 0, kRW, kRH}, c.position,
        dewarping_test::PerspectiveEncoding(VIEW_SINGLE_RECTANGLE, quality), 0));
    std::vector<std::uint8_t> output(std::size_t(kRW) * kRH * 3);
    dewarping_test::RemapComposite(Filter::kBilinear, {input.data(), kW, kH, 3}, {output.data(), kRW, kRH, 3},
                   table);

    // Per row, the 128 crossing nearest the expected line.
    const double slope = (c.x2 - c.x1) / (c.y2 - c.y1);
    std::vector<double> ys, xs;
    for (int y = 20; y < kRH - 20; ++y) {
        const double expected = c.x1 + (y - c.y1) * slope;
        double best = 1e9;
        for (int x = 1; x < kRW; ++x) {
            const double a = output[(std::size_t(y) * kRW + x - 1) * 3];
            const double b = output[(std::size_t(y) * kRW + x) * 3];
            if ((a - 128) * (b - 128) > 0 || a == b) continue;
            const double crossing = x - 1 + (128 - a) / (b - a);
            if (std::fabs(crossing - expected) < std::fabs(best - expected)) best = crossing;
        }
        if (best < 1e8 && best > 2 && best < kRW - 3) {
            ys.push_back(y);
            xs.push_back(best);
        }
    }
    ASSERT_GT(ys.size(), 200u) << c.name;

    // Least-squares line x = a y + b through the crossings.
    double sy = 0, sx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        sy += ys[i];
        sx += xs[i];
        syy += ys[i] * ys[i];
        sxy += ys[i] * xs[i];
    }
    const double m = double(ys.size());
    const double a = (m * sxy - sy * sx) / (m * syy - sy * sy);
    const double b = (sx - a * sy) / m;
    double worstFit = 0, worstExpected = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        worstFit = std::max(worstFit, std::fabs(xs[i] - (a * ys[i] + b)));
        worstExpected = std::max(worstExpected, std::fabs(xs[i] - (c.x1 + (ys[i] - c.y1) * slope)));
    }
    std::printf(
        "[ line     ] %-16s %zu rows, off the fitted line %.3f px, off the true line %.3f px\n",
        c.name, ys.size(), worstFit, worstExpected);
    EXPECT_LT(worstFit, 0.75) << c.name;
    EXPECT_LT(worstExpected, 1.0) << c.name;
    EXPECT_NEAR(a, slope, 0.005) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Views, StraightLineTest,
    ::testing::Values(LineCase{"ceiling_down", 0, 0, 0, 1, 100, 30, 540, 450},
                      LineCase{"ceiling_tilted", 0, 0.3, 0.9, 1, 60, 20, 600, 460},
                      LineCase{"ceiling_near_v", 0, 0.7, 0.6, 1.5, 300, 10, 340, 470},
                      LineCase{"floor_rim", 1, 0.2, 0.1, 1, 500, 15, 120, 465},
                      LineCase{"wall_side", 2, 0.1, 0.3, 1, 150, 25, 480, 455}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dewarping
