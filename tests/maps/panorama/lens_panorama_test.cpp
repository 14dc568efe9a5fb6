// The panoramas through calibrated lenses: a ray-cast fisheye frame of
// vertical planes through the camera, unrolled through the same lens, shows
// each plane's edge as a column at its azimuth, straight up within half a
// pixel, for a camera hanging off level and told so. The same frame through
// a wrong lens, or with the hang left uncorrected, leans or bends the edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lens/lens_record.h"
#include "lens/lens_truth.h"
#include "lens/mounting.h"
#include "maps/panorama/panorama_maps.h"

namespace dewarping {
namespace {

using lens_truth::Mat3;
using lens_truth::TruthLens;
using lens_truth::Vec3;

LensSetting SettingOf(const TruthLens& t, double tilt, double roll) {
    LensRecord r{};
    r.projection = t.projection;
    r.centerX = t.cx;
    r.centerY = t.cy;
    r.radius = t.radius;
    r.fieldOfView = t.fov;
    r.pixelFactor = t.factor;
    for (int i = 0; i < 4; ++i) r.k[i] = t.k[i];
    LensSetting s;
    s.calibrated = MakeLens(r, s.lens) == LensFault::kNone;
    s.mount = MountRotation(tilt, roll);
    return s;
}

constexpr int kFrame = 1280;

std::vector<float> RenderPlane(const TruthLens& lens, const Vec3& n, const Mat3& hanging) {
    std::vector<float> image(std::size_t(kFrame) * kFrame);
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x) {
            const Vec3 d = hanging * lens.Unproject(x, y);
            const double side = n.x * d.x + n.y * d.y + n.z * d.z;
            image[std::size_t(y) * kFrame + x] =
                static_cast<float>(std::clamp(0.5 + side / 0.006, 0.0, 1.0));
        }
    return image;
}

// Bilinear sample of the 1/32 entry pair, -1 where it leaves the frame.
float At(const std::vector<float>& in, std::int32_t xe, std::int32_t ye) {
    const int xi = xe >> 5, yi = ye >> 5;
    if (xi < 0 || yi < 0 || xi > kFrame - 2 || yi > kFrame - 2 || (xe == 0 && ye == 0)) return -1;
    const float fx = (xe & 31) / 32.0f, fy = (ye & 31) / 32.0f;
    const float* p = &in[std::size_t(yi) * kFrame + xi];
    return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) +
           (p[kFrame] * (1 - fx) + p[kFrame + 1] * fx) * fy;
}

// Over rows [first, last), the 0.5 crossing nearest column `expected`: the
// worst distance from it, or 1e9 where a row has none.
double WorstColumn(const std::vector<float>& in, const RemapTable& table, int width, int first,
                   int last, double expected) {
    double worst = 0;
    for (int y = first; y < last; ++y) {
        double best = 1e9;
        for (int x = 1; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            const double a = At(in, table.xTable[i - 1], table.yTable[i - 1]);
            const double b = At(in, table.xTable[i], table.yTable[i]);
            if (a < 0 || b < 0 || (a - 0.5) * (b - 0.5) > 0 || a == b) continue;
            const double c = x - 1 + (0.5 - a) / (b - a);
            if (std::fabs(c - expected) < std::fabs(best - expected)) best = c;
        }
        worst = std::max(worst, std::fabs(best - expected));
    }
    return worst;
}

struct PanoramaCase {
    const char* name;
    TruthLens truth, dewarp;
    double tilt, roll;
    bool correct, straight;
};

constexpr TruthLens kEquisolid = {LENS_PROJECTION_EQUISOLID, 630, 645, 610, 200, 1, {}};
constexpr TruthLens kStereo = {LENS_PROJECTION_STEREOGRAPHIC, 640, 640, 560, 220, 1, {}};
constexpr TruthLens kPoly = {
    LENS_PROJECTION_POLYNOMIAL, 639.5, 639.5, 500, 185, 1.2, {-0.03, 0.004, -0.0003, 0}};
constexpr TruthLens kWrongLaw = {LENS_PROJECTION_EQUIDISTANT, 630, 645, 610, 200, 1, {}};
constexpr TruthLens kWrongCentre = {LENS_PROJECTION_EQUISOLID, 660, 625, 610, 200, 1, {}};

class LensPanorama : public ::testing::TestWithParam<PanoramaCase> {};

// Ceiling double panorama: the nominal axis is the world's vertical; the
// plane x = 0 contains it, and its edge at azimuth 3 pi / 2 is column W / 2
// of the upper strip, its edge at pi / 2 column W / 2 of the lower one.
TEST_P(LensPanorama, DoublePanoramaVerticalsAreColumns) {
    const PanoramaCase c = GetParam();
    const LensSetting s = c.correct ? SettingOf(c.dewarp, c.tilt, c.roll)
                                    : SettingOf(c.dewarp, 0, 0);
    ASSERT_TRUE(s.calibrated);
    const std::vector<float> image =
        RenderPlane(c.truth, {-1, 0, 0}, lens_truth::Hanging(c.tilt, c.roll));
    constexpr int kW = 1024, kH = 480;
    RemapTable table;
    ASSERT_TRUE(SizeTable(table, kW, kH));
    BuildDoublePanoramaLensMap(table, s, kW, kH, kFrame, kFrame, PanoramaMounting::kCeiling,
                               EntryUnit::kSubpixel);
    // Sample n sits at azimuth pi + 2 pi n / 2W: 3 pi / 2 is sample W / 2 of
    // the upper strip, pi / 2 sample W / 2 of the lower one.
    const double upper = WorstColumn(image, table, kW, 2, kH / 2 - 2, kW / 2);
    const double lower = WorstColumn(image, table, kW, kH / 2 + 2, kH - 2, kW / 2);
    std::printf("[ panorama ] double %-18s upper %.3f px, lower %.3f px off the column\n", c.name,
                upper, lower);
    if (c.straight) {
        EXPECT_LT(std::max(upper, lower), 0.5) << c.name;
    } else {
        EXPECT_GT(std::max(upper, lower), 3.0) << c.name;
    }
}

// Wall panorama: the nominal vertical is the image's y axis; the plane
// through it and the direction at azimuth psi0 shows as the column whose
// centre is at psi0.
TEST_P(LensPanorama, WallPanoramaVerticalsAreColumns) {
    const PanoramaCase c = GetParam();
    const LensSetting s = c.correct ? SettingOf(c.dewarp, c.tilt, c.roll)
                                    : SettingOf(c.dewarp, 0, 0);
    ASSERT_TRUE(s.calibrated);
    const double psi0 = 0.6;
    const std::vector<float> image = RenderPlane(c.truth, {std::cos(psi0), 0, -std::sin(psi0)},
                                                 lens_truth::Hanging(c.tilt, c.roll));
    constexpr int kW = 1024, kH = 400;
    RemapTable table;
    ASSERT_TRUE(SizeTable(table, kW, kH));
    BuildWallPanoramaLensMap(table, s, kW, kH, EntryUnit::kSubpixel);
    const double psiMax = kLensWallFieldFraction * c.dewarp.fov * lens_truth::kDeg / 2;
    const double column = (psi0 + psiMax) / (2 * psiMax / kW) - 0.5;
    const double worst = WorstColumn(image, table, kW, 2, kH - 2, column);
    std::printf("[ panorama ] wall   %-18s %.3f px off the column\n", c.name, worst);
    if (c.straight) {
        EXPECT_LT(worst, 0.5) << c.name;
    } else {
        EXPECT_GT(worst, 3.0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lenses, LensPanorama,
    ::testing::Values(PanoramaCase{"equisolid", kEquisolid, kEquisolid, 0, 0, true, true},
                      PanoramaCase{"stereographic", kStereo, kStereo, 0, 0, true, true},
                      PanoramaCase{"polynomial", kPoly, kPoly, 0, 0, true, true},
                      PanoramaCase{"hanging_corrected", kEquisolid, kEquisolid, 7, 4, true, true},
                      PanoramaCase{"hanging_uncorrected", kEquisolid, kEquisolid, 7, 4, false,
                                   false},
                      PanoramaCase{"wrong_centre", kEquisolid, kWrongCentre, 0, 0, true, false}),
    [](const ::testing::TestParamInfo<PanoramaCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace dewarping
