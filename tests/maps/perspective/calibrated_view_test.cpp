// Perspective views through calibrated lenses, against the oracle of
// tests/lens/lens_truth.h: every entry of the table within 0.25 input pixels
// of the exact double-precision projection of its view pixel, for a table of
// lenses, views, zooms, mountings and sizes; and synthetic fisheye frames
// ray-cast through a lens, dewarped through it, keep straight scene lines
// straight, while a wrong lens or a missing mount correction bends or moves
// them by many pixels.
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
#include "maps/perspective/perspective_view.h"
#include "remap/fixed_point.h"

namespace dewarping {
namespace {

using lens_truth::Mat3;
using lens_truth::TruthLens;
using lens_truth::TruthView;
using lens_truth::Vec3;

// Checks perspective tables against a separate double-precision lens model in two ways. Measure
// builds a table and compares its entries with the model's projection of each view pixel, and a
// sparser test does this for whole-pixel entries. The scene tests instead draw an edge as the true
// lens sees it (RenderPlane), view it through the table (Sample) and measure how straight and well
// placed it comes out (FitCrossings). SettingOf turns a model lens into the setting under test;
// its `calibrated` flag must be true for the comparison to mean anything, and a table is sized
// before it is built.
LensSetting SettingOf(const TruthLens& t, double tilt = 0, double roll = 0) {
    const tagLens l = t.Record();
    LensRecord r{};
    r.projection = l.projection;
    r.centerX = l.centerX;
    r.centerY = l.centerY;
    r.radius = l.radius;
    r.fieldOfView = l.fieldOfView;
    r.pixelFactor = l.pixelFactor;
    for (int i = 0; i < 4; ++i) r.k[i] = l.k[i];
    LensSetting s;
    s.calibrated = MakeLens(r, s.lens) == LensFault::kNone;
    s.mount = MountRotation(tilt, roll);
    return s;
}

struct FrameLens {
    const char* name;
    int width, height;
    TruthLens lens;
};

// The stereographic circle is cut by its frame: radius 1500 around row 1080 reaches from -420 to
// 2580 in a frame 2160 high. The whole-pixel test picks entry 1 by index, so reordering the rows
// changes which lens it covers.
const FrameLens kLenses[] = {
    {"equidistant180", 2992, 2992, {LENS_PROJECTION_EQUIDISTANT, 1495.5, 1495.5, 1480, 180, 1, {}}},
    {"equisolid200", 2992, 2992, {LENS_PROJECTION_EQUISOLID, 1510.25, 1480.75, 1450, 200, 1, {}}},
    {"stereo220_cut", 3840, 2160, {LENS_PROJECTION_STEREOGRAPHIC, 1920.5, 1080, 1500, 220, 1, {}}},
    {"ortho180", 1920, 1080, {LENS_PROJECTION_ORTHOGRAPHIC, 960, 540, 520, 180, 1, {}}},
    {"poly190_wide", 2560, 2048,
     {LENS_PROJECTION_POLYNOMIAL, 1280, 1024, 900, 190, 1.25, {-0.02, 0.003, -0.0002, 0}}},
};

// pan, tilt and zoom go unchanged to both the builder and the model. The mount angles are
// separate: they describe how the camera hangs, not where the view looks.
struct ViewCase {
    const char* name;
    int width, height, position;
    double pan, tilt, zoom, mountTilt, mountRoll;
};

// Only the last row has a mount to correct, and the whole-pixel test refers to it as kViews[5].
const ViewCase kViews[] = {
    {"ceil640", 640, 480, POSITION_CEILING, 0.1, 0.5, 1, 0, 0},
    {"ceilRim1080p", 1920, 1080, POSITION_CEILING, 0.3, 1.0, 1, 0, 0},
    {"ceil4k", 3840, 2160, POSITION_CEILING, 0.8, 0.7, 1, 0, 0},
    {"wall720p", 1280, 720, POSITION_WALL, 0.2, 0.4, 2.5, 0, 0},
    {"floorZoom8", 800, 600, POSITION_FLOOR, 0.6, 0.3, 8, 0, 0},
    {"mounted", 1024, 768, POSITION_WALL, 0.7, 0.8, 1.3, 6, -4},
};

// `worst` is in input pixels and stays 0 when nothing was compared, so it means something only
// together with `checked`.
struct Accuracy {
    double worst = 0;
    long long checked = 0, missing = 0;
};

// Uses EXPECT throughout because a fatal ASSERT returns without a value, which a function
// returning Accuracy cannot do.
Accuracy Measure(const FrameLens& f, const ViewCase& v) {
    const LensSetting setting = SettingOf(f.lens, v.mountTilt, v.mountRoll);
    EXPECT_TRUE(setting.calibrated);
    RemapTable table;
    EXPECT_TRUE(SizeTable(table, v.width, v.height));
    PerspectiveMapState state;
    state.lens = setting;
    const tagPTZ_VALUE camera = {v.pan, v.tilt, v.zoom, 0, 0};
    EXPECT_TRUE(BuildPerspectiveView(state, table, false, 1.0f, f.width, f.height, v.width,
                                     v.height, camera, {0, 0, v.width, v.height}, v.position,
                                     EntryUnit::kSubpixel, 0));
    // The last value is half the field of view in radians; the lens stores the full angle in
    // degrees.
    const TruthView view = {f.width, v.width, v.height, v.position,
                            v.pan,   v.tilt,  v.zoom,   f.lens.fov * lens_truth::kDeg / 2};
    // Takes a view ray to the world and then into the tilted camera. Hanging maps lens to world,
    // as RenderPlane uses it, and the transpose of a rotation is its inverse.
    const Mat3 toLens = lens_truth::Transpose(lens_truth::Hanging(v.mountTilt, v.mountRoll)) *
                        view.Rotation();
    Accuracy a;
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            // The ray through a view pixel: offsets from the integer centre (320, 240 for 640 x
            // 480), scaled by K, at depth R.
            const Vec3 d = toLens * Vec3{view.K() * (x - v.width / 2),
                                         view.K() * (y - v.height / 2), view.R()};
            double ex, ey;
            f.lens.Project(d, ex, ey);
            const std::size_t i = std::size_t(y) * v.width + x;
            const std::int32_t xe = table.xTable[i], ye = table.yTable[i];
            // Only positions clear of the frame's edge must have a source: for a width of 1920, x
            // strictly between 1 and 1917. Nearer the edge a (0, 0) entry is accepted.
            const bool inside = ex > 1 && ex < f.width - 3 && ey > 1 && ey < f.height - 3;
            // (0, 0) is the no-source pair, not a position, so it is left out of the error and
            // counted as missing if the model puts the point well inside the frame.
            if (xe == 0 && ye == 0) {
                if (inside) ++a.missing;
                continue;
            }
            // Entries are in 1/32 pixel: 3216 means 100.5. The limit of 0.25 pixel is therefore 8
            // entry steps.
            const double err = std::hypot(xe / 32.0 - ex, ye / 32.0 - ey);
            a.worst = std::max(a.worst, err);
            ++a.checked;
        }
    }
    return a;
}

TEST(CalibratedPerspective, EveryPixelWithinAQuarterPixelOfTheExactProjection) {
    for (const FrameLens& f : kLenses) {
        for (const ViewCase& v : kViews) {
            const Accuracy a = Measure(f, v);
            std::printf("[ accuracy ] %-14s %-13s max %.4f px over %lld entries\n", f.name, v.name,
                        a.worst, a.checked);
            EXPECT_LE(a.worst, 0.25) << f.name << " " << v.name;
            EXPECT_EQ(a.missing, 0) << f.name << " " << v.name;
            // Without this a table with no sources at all could pass the error limit, as `worst`
            // would still be 0.
            EXPECT_GT(a.checked, 0) << f.name << " " << v.name;
        }
    }
}

// Whole-pixel entries (quality 0) name the pixel whose cell holds the exact
// position, within the same quarter pixel.
TEST(CalibratedPerspective, WholePixelEntriesHoldTheExactPosition) {
    const FrameLens& f = kLenses[1];
    const ViewCase& v = kViews[5];
    const LensSetting setting = SettingOf(f.lens, v.mountTilt, v.mountRoll);
    RemapTable table;
    ASSERT_TRUE(SizeTable(table, v.width, v.height));
    PerspectiveMapState state;
    state.lens = setting;
    const tagPTZ_VALUE camera = {v.pan, v.tilt, v.zoom, 0, 0};
    ASSERT_TRUE(BuildPerspectiveView(state, table, false, 1.0f, f.width, f.height, v.width,
                                     v.height, camera, {0, 0, v.width, v.height}, v.position,
                                     EntryUnit::kWholePixel, 0));
    const TruthView view = {f.width, v.width, v.height, v.position,
                            v.pan,   v.tilt,  v.zoom,   f.lens.fov * lens_truth::kDeg / 2};
    const Mat3 toLens = lens_truth::Transpose(lens_truth::Hanging(v.mountTilt, v.mountRoll)) *
                        view.Rotation();
    long long checked = 0;
    // Every third row and column of 1024 x 768 gives 342 * 256 = 87552 candidates, of which more
    // than 10000 must land inside the frame.
    for (int y = 0; y < v.height; y += 3) {
        for (int x = 0; x < v.width; x += 3) {
            const Vec3 d = toLens * Vec3{view.K() * (x - v.width / 2),
                                         view.K() * (y - v.height / 2), view.R()};
            double ex, ey;
            f.lens.Project(d, ex, ey);
            // Written as a negation so that a NaN position is skipped too. As both coordinates
            // exceed 2 from here on, a no-source entry of 0 fails the upper bounds below.
            if (!(ex > 2 && ex < f.width - 3 && ey > 2 && ey < f.height - 3)) continue;
            const std::size_t i = std::size_t(y) * v.width + x;
            // The cell runs from the entry to the entry + 1, widened by 0.25 on both sides: an
            // exact x of 100.9 may be stored as 100 (0.9) or as 101 (-0.1).
            ASSERT_GT(ex - table.xTable[i], -0.25) << x << "," << y;
            ASSERT_LT(ex - table.xTable[i], 1.25) << x << "," << y;
            ASSERT_GT(ey - table.yTable[i], -0.25) << x << "," << y;
            ASSERT_LT(ey - table.yTable[i], 1.25) << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000);
}

// A ray-cast fisheye frame: white on the positive side of a plane through the
// lens (normal n, world frame), black on the other, blended over about one
// input pixel; the camera hangs as `hanging` says.
std::vector<float> RenderPlane(const FrameLens& f, const Vec3& n, const Mat3& hanging) {
    std::vector<float> image(std::size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // Turns the input pixel's lens ray into the world frame, where the plane's normal is
            // given; the hang must be the camera's true one whatever the views are told.
            const Vec3 d = hanging * f.lens.Unproject(x, y);
            const double side = n.x * d.x + n.y * d.y + n.z * d.z;
            // A ray in the plane gives exactly 0.5, the level FitCrossings looks for; -0.003 and
            // below is black, 0.003 and above white.
            image[std::size_t(y) * f.width + x] =
                static_cast<float>(std::clamp(0.5 + side / 0.006, 0.0, 1.0));
        }
    return image;
}

// The view through the table, sampled bilinearly here from the 1/32 entries.
std::vector<float> Sample(const std::vector<float>& in, int w, const RemapTable& table, int rw,
                          int rh) {
    // -1 marks view pixels without a source. Image values lie in 0 .. 1, so it cannot be mistaken
    // for one.
    std::vector<float> out(std::size_t(rw) * rh, -1.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int32_t xe = table.xTable[i], ye = table.yTable[i];
        if (xe == 0 && ye == 0) continue;
        // 3217 splits into pixel 100 and fraction 17 / 32.
        const int xi = xe >> 5, yi = ye >> 5;
        const float fx = (xe & 31) / 32.0f, fy = (ye & 31) / 32.0f;
        // Blending also reads the next column and the next row (p[w]), so entries must stay left
        // of the last column and above the last row.
        const float* p = &in[std::size_t(yi) * w + xi];
        out[i] = (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[w] * (1 - fx) + p[w + 1] * fx) * fy;
    }
    return out;
}

// offFitted shows bending alone; offTrue also shows a line that is straight but shifted or turned.
struct LineFit {
    std::size_t rows = 0;
    double offFitted = 0, offTrue = 0;
};

// Per row the 0.5 crossing nearest the expected line x = x1 + (y - y1) s,
// then the worst distance from a fitted line and from the expected one.
LineFit FitCrossings(const std::vector<float>& v, int rw, int rh, double x1, double y1, double s) {
    std::vector<double> ys, xs;
    // Leaves out ten rows at the top and bottom, so a view 360 high offers at most 340 rows.
    for (int y = 10; y < rh - 10; ++y) {
        const double expected = x1 + (y - y1) * s;
        // Far outside the view, so a row without a crossing fails the range test below and adds no
        // point.
        double best = 1e9;
        for (int x = 1; x < rw; ++x) {
            const double a = v[std::size_t(y) * rw + x - 1], b = v[std::size_t(y) * rw + x];
            // Skips pairs without a source and pairs on the same side of 0.5; two equal values of
            // 0.5 would otherwise divide by zero.
            if (a < 0 || b < 0 || (a - 0.5) * (b - 0.5) > 0 || a == b) continue;
            // Interpolates between the two pixels: 0.2 at column 240 and 0.8 at 241 cross at
            // 240.5.
            const double c = x - 1 + (0.5 - a) / (b - a);
            if (std::fabs(c - expected) < std::fabs(best - expected)) best = c;
        }
        if (best > 2 && best < rw - 3) {
            ys.push_back(y);
            xs.push_back(best);
        }
    }
    LineFit fit;
    fit.rows = ys.size();
    // Two distinct rows are the least that fix a line. The distances stay 0 here, so the caller
    // must look at `rows` before trusting them.
    if (ys.size() < 2) return fit;
    double sy = 0, sx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        sy += ys[i];
        sx += xs[i];
        syy += ys[i] * ys[i];
        sxy += ys[i] * xs[i];
    }
    const double m = double(ys.size());
    // Least squares of x on y, not y on x, so a vertical line is simply slope 0. The rows are
    // distinct, which keeps the divisor above zero.
    const double a = (m * sxy - sy * sx) / (m * syy - sy * sy);
    const double b = (sx - a * sy) / m;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        fit.offFitted = std::max(fit.offFitted, std::fabs(xs[i] - (a * ys[i] + b)));
        fit.offTrue = std::max(fit.offTrue, std::fabs(xs[i] - (x1 + (ys[i] - y1) * s)));
    }
    return fit;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// In the straight cases the views get the true lens and hang; each of the others gets one thing
// wrong.
struct SceneCase {
    const char* name;
    TruthLens truth;    // the camera's lens, which renders the frame
    TruthLens dewarp;   // the lens the views are built with
    double mountTilt, mountRoll;  // the camera's true hang
    bool correct;       // whether the views are told the hang
    bool straight;      // whether every view must come out straight
};

constexpr int kFrame = 1280;
// Centre and radius are in pixels of the kFrame square; this centre lies 1.5 and 3.75 pixels off
// the middle (640, 640).
constexpr TruthLens kEquidistant = {LENS_PROJECTION_EQUIDISTANT, 641.5, 636.25, 600, 190, 1, {}};
constexpr TruthLens kEquisolid = {LENS_PROJECTION_EQUISOLID, 630, 645, 610, 200, 1, {}};
constexpr TruthLens kStereo = {LENS_PROJECTION_STEREOGRAPHIC, 640, 640, 560, 220, 1, {}};
constexpr TruthLens kOrtho = {LENS_PROJECTION_ORTHOGRAPHIC, 645, 639.5, 600, 180, 1, {}};
constexpr TruthLens kPoly = {
    LENS_PROJECTION_POLYNOMIAL, 639.5, 639.5, 500, 185, 1.2, {-0.03, 0.004, -0.0003, 0}};

class SceneLines : public ::testing::TestWithParam<SceneCase> {};

// Views at several cameras; each line through two chosen view pixels (a
// vertical one and a slanted one) must come out straight and on them.
TEST_P(SceneLines, PerspectiveViewsKeepLinesStraight) {
    const SceneCase c = GetParam();
    const FrameLens frame = {c.name, kFrame, kFrame, c.truth};
    // With `correct` false the mount angles default to zero, while the frame is still rendered
    // with the real hang.
    const LensSetting setting = c.correct ? SettingOf(c.dewarp, c.mountTilt, c.mountRoll)
                                          : SettingOf(c.dewarp);
    ASSERT_TRUE(setting.calibrated);
    const Mat3 hanging = lens_truth::Hanging(c.mountTilt, c.mountRoll);
    constexpr int kRW = 480, kRH = 360;
    struct Camera {
        int position;
        double pan, tilt, zoom, x1, y1, x2, y2;
    };
    const Camera cameras[] = {
        {POSITION_CEILING, 0.15, 0.8, 1, 240, 0, 240, 359},
        {POSITION_CEILING, 0.6, 0.4, 1.5, 80, 10, 400, 350},
        {POSITION_WALL, 0.3, 0.45, 1, 300, 0, 300, 359},
        {POSITION_WALL, 0.8, 0.6, 2, 100, 20, 380, 340},
    };
    double worstFit = 0, worstTrue = 0;
    for (const Camera& cam : cameras) {
        // The expected view comes from the true lens's field of view, so a wrong dewarping lens
        // has to keep that angle for its error to come from the law or centre alone; both such
        // cases do (200 and 190).
        const TruthView view = {kFrame, kRW, kRH, cam.position, cam.pan, cam.tilt, cam.zoom,
                                c.truth.fov * lens_truth::kDeg / 2};
        // The cross product of two view rays is normal to the plane holding both, so the edge must
        // appear on the line through the two chosen pixels.
        Vec3 n = Cross(view.Ray(cam.x1, cam.y1), view.Ray(cam.x2, cam.y2));
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / len, n.y / len, n.z / len};
        const std::vector<float> image = RenderPlane(frame, n, hanging);
        RemapTable table;
        ASSERT_TRUE(SizeTable(table, kRW, kRH));
        PerspectiveMapState state;
        state.lens = setting;
        const tagPTZ_VALUE camera = {cam.pan, cam.tilt, cam.zoom, 0, 0};
        ASSERT_TRUE(BuildPerspectiveView(state, table, false, 1.0f, kFrame, kFrame, kRW, kRH,
                                         camera, {0, 0, kRW, kRH}, cam.position,
                                         EntryUnit::kSubpixel, 0));
        const std::vector<float> out = Sample(image, kFrame, table, kRW, kRH);
        // Slope in columns per row, so the two points need different y: (80, 10) to (400, 350)
        // gives 320 / 340, about 0.94.
        const double s = (cam.x2 - cam.x1) / (cam.y2 - cam.y1);
        const LineFit fit = FitCrossings(out, kRW, kRH, cam.x1, cam.y1, s);
        if (c.straight) {
            ASSERT_GT(fit.rows, 300u) << c.name;
        }
        // Reached only where bending is expected: an edge lost from most rows counts as far off
        // the true line, and its fit is not used.
        if (fit.rows < 300u) {
            worstTrue = 1e9;
            continue;
        }
        worstFit = std::max(worstFit, fit.offFitted);
        worstTrue = std::max(worstTrue, fit.offTrue);
    }
    std::printf("[ lines    ] %-22s off the fitted line %.3f px, off the true line %.3f px\n",
                c.name, worstFit, worstTrue);
    // The worst values span all cameras, so a straight case must hold in every view, while a wrong
    // one needs just one view off by more than 5 pixels.
    if (c.straight) {
        EXPECT_LT(worstFit, 0.5) << c.name;
        EXPECT_LT(worstTrue, 0.5) << c.name;
    } else {
        EXPECT_GT(worstTrue, 5.0) << c.name;
    }
}

// The wrong centre is moved by (30, -20) pixels, and the wrong law keeps centre, radius and angle.
// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lenses, SceneLines,
    ::testing::Values(SceneCase{"equidistant", kEquidistant, kEquidistant, 0, 0, true, true},
                      SceneCase{"equisolid", kEquisolid, kEquisolid, 0, 0, true, true},
                      SceneCase{"stereographic", kStereo, kStereo, 0, 0, true, true},
                      SceneCase{"orthographic", kOrtho, kOrtho, 0, 0, true, true},
                      SceneCase{"polynomial", kPoly, kPoly, 0, 0, true, true},
                      SceneCase{"tilted_corrected", kEquisolid, kEquisolid, 8, -5, true, true},
                      SceneCase{"wrong_law", kEquisolid,
                                {LENS_PROJECTION_EQUIDISTANT, 630, 645, 610, 200, 1, {}}, 0, 0,
                                true, false},
                      SceneCase{"wrong_centre", kEquidistant,
                                {LENS_PROJECTION_EQUIDISTANT, 671.5, 616.25, 600, 190, 1, {}}, 0,
                                0, true, false},
                      SceneCase{"tilted_uncorrected", kEquisolid, kEquisolid, 8, -5, false,
                                false}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dewarping
