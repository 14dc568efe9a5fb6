// Today's camera sizes through the tagFrame members, every view: straight
// lines stay straight. Rather than render a scene and find its edges, the
// test reads the rebuilt table: each output row and column of a perspective
// cell is a straight line of the view, so the rays its entries come from
// (through the built-in lens's inverse, written independently in the test
// oracle) must lie on one plane through the lens; each column of the double
// panorama is a vertical, so its entries must lie on one radius of the
// image circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "layouts/view_layouts.h"
#include "maps/perspective/lens_oracle.h"
#include "remap/fixed_point.h"
#include "support/engine_access.h"

namespace {

using perspective_test::Vec3;

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }

struct Frame {
    Frame(ePixelFormat format, int w, int h, int bpp) : bytes(std::size_t(w) * h * bpp, 90) {
        frame.width = w;
        frame.height = h;
        frame.format = format;
        frame.planes[0] = bytes.data();
        frame.strides[0] = w * bpp;
    }
    std::vector<unsigned char> bytes;
    tagFrame frame{};
};

// The source position of output pixel (c, r) in input pixels; false for the
// no-source pair.
bool Source(const dewarping::RemapTable& t, int c, int r, double& x, double& y) {
    const std::size_t i = std::size_t(r) * t.width + c;
    if (t.xTable[i] == 0 && t.yTable[i] == 0) return false;
    x = t.xTable[i] / double(dewarping::kSubpixelScale);
    y = t.yTable[i] / double(dewarping::kSubpixelScale);
    return true;
}

// Worst distance, in output pixels, of a run of rays from the plane through
// the lens that holds its two ends. Angles off the plane are turned into
// pixels by the angle between neighbouring rays.
double WorstOffPlane(const std::vector<Vec3>& rays) {
    if (rays.size() < 8) return 0;
    Vec3 n = Cross(rays.front(), rays.back());
    const double len = Norm(n);
    if (len < 1e-9) return 0;
    n = {n.x / len, n.y / len, n.z / len};
    double worst = 0;
    for (std::size_t i = 1; i + 1 < rays.size(); ++i) {
        const double off = std::asin(std::clamp(Dot(n, rays[i]) / Norm(rays[i]), -1.0, 1.0));
        const double step = std::acos(
            std::clamp(Dot(rays[i], rays[i + 1]) / (Norm(rays[i]) * Norm(rays[i + 1])), -1.0, 1.0));
        if (step > 0) worst = std::max(worst, std::fabs(off) / step);
    }
    return worst;
}

struct SizePair {
    int inW, inH, outW, outH;
};

const SizePair kSizes[] = {
    {2992, 2992, 3840, 2160}, {2992, 2992, 1920, 1080}, {2992, 2992, 1280, 720},
    {4000, 3000, 3840, 2160}, {4000, 3000, 1920, 1080}, {4000, 3000, 1280, 720},
    {1920, 1920, 3840, 2160}, {1920, 1920, 1920, 1080}, {1920, 1920, 1280, 720},
};

struct ViewCase {
    ePosition position;
    eView view;
};

const ViewCase kViews[] = {
    {POSITION_CEILING, VIEW_360},
    {POSITION_CEILING, VIEW_QUAD},
    {POSITION_FLOOR, VIEW_360_3RECT},
    {POSITION_CEILING, VIEW_360_8RECT},
    {POSITION_CEILING, VIEW_SINGLE_RECTANGLE},
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
    {POSITION_WALL, VIEW_SINGLE_PANORAMA},
    {POSITION_WALL, VIEW_PANORAMA_2RECT},
    {POSITION_WALL, VIEW_PANORAMA_3RECT},
};

class LargeFrames : public ::testing::TestWithParam<SizePair> {};

TEST_P(LargeFrames, EveryViewKeepsLinesStraight) {
    const SizePair s = GetParam();
    Frame in(PIXEL_FORMAT_RGB24, s.inW, s.inH, 3);
    Frame out(PIXEL_FORMAT_RGBA, s.outW, s.outH, 4);
    double worstPerspective = 0, worstPanorama = 0;
    for (const ViewCase& c : kViews) {
        CDewarping dw;
        dw.Initialize();
        dw.SetCameraPosition(c.position);
        dw.SetViewQuality(1);
        if (c.view == VIEW_360_8RECT || c.view == VIEW_PANORAMA_3RECT) {
            // Reached through presets; the cameras are their defaults.
            ASSERT_EQ(dw.SetViewType(c.view == VIEW_360_8RECT ? VIEW_QUAD : VIEW_PANORAMA_2RECT),
                      RESULT_SUCCESS);
            ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
            tagPTZ_VALUE presets[8] = {};
            eView current = c.view;
            for (int k = 0; k < 8; ++k) presets[k] = {0.125 * k, 0.5, 1.0, 0, 0};
            if (c.view == VIEW_PANORAMA_3RECT) {
                for (int k = 0; k < 3; ++k) presets[k] = {0.2 + 0.3 * k, 0.5, 1.0, 0, 0};
            }
            ASSERT_EQ(dw.SetPreset(current, presets), RESULT_SUCCESS);
        } else {
            ASSERT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
        }
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS) << "view " << c.view;
        if (c.view == VIEW_360) continue;

        const dewarping::DewarpEngine& e = *dewarping_test::EngineOf(dw);
        const dewarping::RemapTable& t = e.remap;
        ASSERT_EQ(t.width, s.outW);
        ASSERT_EQ(t.height, s.outH);
        const perspective_test::OracleView lens = {s.inW, s.inH, 1, 1, c.position, 0, 0, 1};
        const dewarping::ViewLayout& layout = *dewarping::FindViewLayout(c.view);
        for (int k = 0; k < dewarping::PerspectiveCellCount(layout); ++k) {
            const auto rect =
                dewarping::PlaceRect(dewarping::PerspectiveCell(layout, k)->place, s.outW, s.outH);
            for (int line = 1; line < 8; ++line) {
                std::vector<Vec3> row, column;
                const int r = rect.y + rect.height * line / 8;
                const int col = rect.x + rect.width * line / 8;
                double x, y;
                for (int q = rect.x + 1; q < rect.x + rect.width - 1; ++q) {
                    if (Source(t, q, r, x, y)) row.push_back(lens.Unproject(x, y));
                }
                for (int q = rect.y + 1; q < rect.y + rect.height - 1; ++q) {
                    if (Source(t, col, q, x, y)) column.push_back(lens.Unproject(x, y));
                }
                worstPerspective =
                    std::max({worstPerspective, WorstOffPlane(row), WorstOffPlane(column)});
            }
        }
        if (c.view == VIEW_DOUBLE_PANORAMA) {
            // Verticals: every entry of a column on one radius of the circle.
            const auto& circle = e.panoramaState.circle;
            for (int col = 0; col < s.outW; col += s.outW / 16) {
                for (int strip = 0; strip < 2; ++strip) {
                    double x, y, azimuth = 0;
                    bool first = true;
                    for (int q = strip * (s.outH / 2); q < (strip + 1) * (s.outH / 2); ++q) {
                        if (!Source(t, col, q, x, y)) continue;
                        const double dx = x - circle.centerX, dy = y - circle.centerY;
                        const double rho = std::hypot(dx, dy);
                        if (rho < 20) continue;
                        const double a = std::atan2(dy, dx);
                        if (first) {
                            azimuth = a;
                            first = false;
                        }
                        const double off = std::remainder(a - azimuth, 2 * perspective_test::kPi);
                        worstPanorama = std::max(worstPanorama, std::fabs(off) * rho);
                    }
                }
            }
        }
    }
    std::printf("[ lines    ] %dx%d -> %dx%d: perspective %.3f px, panorama columns %.3f px\n",
                s.inW, s.inH, s.outW, s.outH, worstPerspective, worstPanorama);
    // The grid of homographies bends a line by up to about 1.7 px across a
    // 3840-pixel view (the finer the output, the more it shows); a lens
    // set through SetLens() takes the accurate path.
    EXPECT_LT(worstPerspective, 2.0);
    EXPECT_LT(worstPanorama, 0.1);
}

INSTANTIATE_TEST_SUITE_P(CameraSizes, LargeFrames, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizePair>& info) {
                             const SizePair& s = info.param;
                             return std::to_string(s.inW) + "x" + std::to_string(s.inH) + "to" +
                                    std::to_string(s.outW) + "x" + std::to_string(s.outH);
                         });

}  // namespace
