#include "lens/onvif_lens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dewarping {
namespace {

constexpr double kDegree = 3.141592653589793 / 180;

// A worked example, by hand. A 1920 x 1080 stream; the lens centre sits
// 0.05 right of and 0.1 below the frame's centre in normalised units; the
// curve reaches 0.5 at 45 degrees, 0.9 at 90 and 1.0 at 105; XFactor 1.6.
//
// One normalised unit is 960 pixels across and 540 down. The frame's centre
// is input position (959.5, 539.5), so the lens centre is
// x = 959.5 + 0.05 x 960 = 1007.5, y = 539.5 + 0.1 x 540 = 593.5.
// The last sample is the edge: field of view 210 degrees, radius
// 1.0 x 540 = 540 pixels, the samples as fractions 0.5, 0.9, 1.0. A radius
// unit across is 960 / 1.6 = 600 pixels against 540 down: pixel factor
// 600 / 540 = 10 / 9.
//
// So the ray at 90 degrees to the right lands at x = 1007.5 + 0.9 x 600 =
// 1547.5; the ray at 45 degrees straight up at y = 593.5 - 0.5 x 540 =
// 323.5; the ray at 105 degrees to the left at x = 1007.5 - 600 = 407.5.
const LensPoint kCurve[] = {{45, 0.5}, {90, 0.9}, {105, 1.0}};

OnvifLensDescription Example() {
    OnvifLensDescription d;
    d.offsetX = 0.05;
    d.offsetY = -0.1;
    d.points = kCurve;
    d.pointCount = 3;
    d.xFactor = 1.6;
    return d;
}

TEST(OnvifLens, WorkedExample) {
    LensRecord record = {};
    ASSERT_EQ(LensRecordFromOnvif(Example(), 1920, 1080, record), LensFault::kNone);
    EXPECT_EQ(record.projection, kRecordTable);
    EXPECT_DOUBLE_EQ(record.centerX, 1007.5);
    EXPECT_DOUBLE_EQ(record.centerY, 593.5);
    EXPECT_DOUBLE_EQ(record.radius, 540);
    EXPECT_DOUBLE_EQ(record.fieldOfView, 210);
    EXPECT_DOUBLE_EQ(record.pixelFactor, 10.0 / 9);
    ASSERT_EQ(record.tablePoints, 3);
    const double fractions[] = {0.5, 0.9, 1.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record.table[i].angle, kCurve[i].angle);
        EXPECT_DOUBLE_EQ(record.table[i].radius, fractions[i]);
    }

    Lens lens;
    ASSERT_EQ(MakeLens(record, lens), LensFault::kNone);
    struct Landing {
        double theta, phi;  // degrees; phi from +x toward +y (down)
        double x, y;
    };
    const Landing landings[] = {
        {90, 0, 1547.5, 593.5},
        {45, -90, 1007.5, 323.5},
        {105, 180, 407.5, 593.5},
        {0, 0, 1007.5, 593.5},
    };
    for (const Landing& l : landings) {
        const double t = l.theta * kDegree, p = l.phi * kDegree;
        double x, y;
        lens.RayToInput(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t), x, y);
        EXPECT_NEAR(x, l.x, 1e-9) << l.theta << " " << l.phi;
        EXPECT_NEAR(y, l.y, 1e-9) << l.theta << " " << l.phi;
    }
}

// The convention read backwards: every sample of the curve, in any
// direction, lands where the ONVIF radius, measured in normalised units
// with x compensated by XFactor and y pointing up, is that sample's radius.
TEST(OnvifLens, LandingsReadBackAsTheDescribedRadii) {
    const OnvifLensDescription d = Example();
    const int w = 1920, h = 1080;
    LensRecord record = {};
    ASSERT_EQ(LensRecordFromOnvif(d, w, h, record), LensFault::kNone);
    Lens lens;
    ASSERT_EQ(MakeLens(record, lens), LensFault::kNone);
    for (const LensPoint& sample : kCurve) {
        for (double phi = 0; phi < 360; phi += 15) {
            const double t = sample.angle * kDegree, p = phi * kDegree;
            double x, y;
            lens.RayToInput(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t), x,
                            y);
            const double u = (x + 0.5) / (w / 2.0) - 1;  // normalised, right positive
            const double v = 1 - (y + 0.5) / (h / 2.0);  // normalised, up positive
            const double du = d.xFactor * (u - d.offsetX), dv = v - d.offsetY;
            EXPECT_NEAR(std::hypot(du, dv), sample.radius, 1e-12) << sample.angle << " " << phi;
        }
    }
}

TEST(OnvifLens, RefusedDescriptions) {
    struct Case {
        const char* name;
        OnvifLensDescription description;
        int width, height;
        LensFault fault;
    };
    auto with = [](auto change) {
        OnvifLensDescription d = Example();
        change(d);
        return d;
    };
    static const LensPoint falling[] = {{45, 0.5}, {90, 0.4}, {105, 1.0}};
    static const LensPoint toZero[] = {{45, 0.5}, {90, 0}};
    static const LensPoint wide[] = {{90, 0.5}, {180, 1.0}};
    const Case cases[] = {
        {"no points", with([](OnvifLensDescription& d) { d.points = nullptr; }), 1920, 1080,
         LensFault::kTableSize},
        {"one point", with([](OnvifLensDescription& d) { d.pointCount = 1; }), 1920, 1080,
         LensFault::kTableSize},
        {"65 points", with([](OnvifLensDescription& d) { d.pointCount = 65; }), 1920, 1080,
         LensFault::kTableSize},
        {"XFactor 0", with([](OnvifLensDescription& d) { d.xFactor = 0; }), 1920, 1080,
         LensFault::kPixelFactor},
        {"XFactor NaN", with([](OnvifLensDescription& d) { d.xFactor = std::nan(""); }), 1920, 1080,
         LensFault::kNotFinite},
        {"offset infinite", with([](OnvifLensDescription& d) { d.offsetY = INFINITY; }), 1920, 1080,
         LensFault::kNotFinite},
        {"no frame", Example(), 0, 1080, LensFault::kRadius},
        {"radius falling", with([](OnvifLensDescription& d) { d.points = falling; }), 1920, 1080,
         LensFault::kTableOrder},
        {"last radius zero", with([](OnvifLensDescription& d) {
             d.points = toZero;
             d.pointCount = 2;
         }),
         1920, 1080, LensFault::kTableOrder},
        {"field of 360", with([](OnvifLensDescription& d) {
             d.points = wide;
             d.pointCount = 2;
         }),
         1920, 1080, LensFault::kFieldOfView},
    };
    for (const Case& c : cases) {
        LensRecord record = {};
        record.radius = 77;
        EXPECT_EQ(LensRecordFromOnvif(c.description, c.width, c.height, record), c.fault) << c.name;
        EXPECT_EQ(record.radius, 77) << c.name << ": a refused description leaves the record alone";
    }
}

}  // namespace
}  // namespace dewarping
