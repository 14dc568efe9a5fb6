// The gestures measured on the pictures the library renders. A small bright
// dot is put into the input where the pointer's scene point is, and found
// again in the output by its centroid before and after the move: a drag
// must carry it with the pointer, a wheel notch at a cell's centre must
// leave it there, a click on the overview must bring it to the aimed
// camera's centre. Under the built-in model and two calibrated lenses, on
// ceiling, floor and wall cameras.
#include "gestures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dewarping.h"

namespace dewarp_host {
namespace {

constexpr int kInW = 1280, kInH = 960;
constexpr int kOutW = 1280, kOutH = 960;

struct LensCase {
    const char* name;
    int projection;  // 0: the built-in model
    double fov;
};
const LensCase kLenses[] = {
    {"BuiltIn", 0, 0},
    {"Equidistant190", LENS_PROJECTION_EQUIDISTANT, 190},
    {"Equisolid160", LENS_PROJECTION_EQUISOLID, 160},
};

tagFrame Frame(int w, int h, ePixelFormat f, std::vector<unsigned char>& bytes) {
    const int bpp = f == PIXEL_FORMAT_GRAY8 ? 1 : 3;
    bytes.assign(static_cast<std::size_t>(w) * h * bpp, 0);
    tagFrame fr{};
    fr.width = w;
    fr.height = h;
    fr.format = f;
    fr.planes[0] = bytes.data();
    fr.strides[0] = w * bpp;
    return fr;
}

// One library object, its input either a frame that names each pixel's
// own coordinates (for finding which input pixel shows where) or a dark
// frame with one dot.
class Scene {
public:
    Scene(ePosition position, eView view, const LensCase& lens) : position_(position) {
        dw.Initialize();
        EXPECT_EQ(dw.SelectView(position, view), RESULT_SUCCESS);
        if (lens.projection != 0) {
            tagLens l{};
            l.projection = lens.projection;
            l.centerX = (kInW - 1) / 2.0;
            l.centerY = (kInH - 1) / 2.0;
            l.radius = 470;
            l.fieldOfView = lens.fov;
            l.pixelFactor = 1;
            EXPECT_EQ(dw.SetLens(&l), RESULT_SUCCESS);
        }
        in_ = Frame(kInW, kInH, PIXEL_FORMAT_RGB24, inBytes_);
        out_ = Frame(kOutW, kOutH, PIXEL_FORMAT_RGB24, outBytes_);
        EXPECT_EQ(dw.SetInputFrame(&in_), RESULT_SUCCESS);
        EXPECT_EQ(dw.SetOutputFrame(&out_), RESULT_SUCCESS);
        layout = ReadLayout(dw);
    }

    // The input pixel that output pixel (x, y) shows, by nearest sampling.
    bool InputUnder(int x, int y, int& ix, int& iy) {
        for (int v = 0; v < kInH; ++v)
            for (int u = 0; u < kInW; ++u) {
                unsigned char* p = &inBytes_[(static_cast<std::size_t>(v) * kInW + u) * 3];
                p[0] = static_cast<unsigned char>(u & 255);
                p[1] = static_cast<unsigned char>(v & 255);
                p[2] = static_cast<unsigned char>(0x80 | (u >> 8) | ((v >> 8) << 4));
            }
        dw.SetViewQuality(0);
        const bool ok = dw.Update() == RESULT_SUCCESS;
        dw.SetViewQuality(1);
        const unsigned char* p = &outBytes_[(static_cast<std::size_t>(y) * kOutW + x) * 3];
        if (!ok || !(p[2] & 0x80)) return false;  // black: outside the picture
        ix = p[0] | ((p[2] & 0x0f) << 8);
        iy = p[1] | (((p[2] >> 4) & 0x07) << 8);
        return true;
    }

    // A dot of sigma 1.5 input pixels centred on input pixel (ix, iy).
    void PutDot(int ix, int iy) {
        std::fill(inBytes_.begin(), inBytes_.end(), 16);
        for (int v = std::max(0, iy - 8); v <= std::min(kInH - 1, iy + 8); ++v)
            for (int u = std::max(0, ix - 8); u <= std::min(kInW - 1, ix + 8); ++u) {
                const double d2 = (u - ix) * (u - ix) + (v - iy) * (v - iy);
                const double value = 16 + 224 * std::exp(-d2 / (2 * 1.5 * 1.5));
                for (int c = 0; c < 3; ++c)
                    inBytes_[(static_cast<std::size_t>(v) * kInW + u) * 3 + c] =
                        static_cast<unsigned char>(std::lround(value));
            }
    }

    // The dot's centroid in the output near (x, y), in pixels as a pointer
    // names them; false when it is not there.
    bool FindDot(const tagViewCell& cell, double x, double y, double& fx, double& fy) {
        EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
        constexpr int kReach = 40;
        double sum = 0, sx = 0, sy = 0;
        const int x0 = std::max(cell.x, static_cast<int>(x) - kReach);
        const int x1 = std::min(cell.x + cell.width, static_cast<int>(x) + kReach);
        const int y0 = std::max(cell.y, static_cast<int>(y) - kReach);
        const int y1 = std::min(cell.y + cell.height, static_cast<int>(y) + kReach);
        for (int v = y0; v < y1; ++v)
            for (int u = x0; u < x1; ++u) {
                const double w =
                    outBytes_[(static_cast<std::size_t>(v) * kOutW + u) * 3] - 16.0 - 8.0;
                if (w <= 0) continue;
                sum += w;
                sx += w * u;
                sy += w * v;
            }
        if (sum < 500) return false;
        fx = sx / sum;
        fy = sy / sum;
        return true;
    }

    // Puts the dot where output point (x, y) of the cell looks and finds it.
    bool DotAt(const tagViewCell& cell, double x, double y, double& fx, double& fy) {
        int ix = 0, iy = 0;
        if (!InputUnder(static_cast<int>(x), static_cast<int>(y), ix, iy)) return false;
        PutDot(ix, iy);
        return FindDot(cell, x, y, fx, fy);
    }

    const tagViewCell* CellOfCamera(int camera, int kind = CELL_PERSPECTIVE) const {
        for (int i = 0; i < layout.count; ++i)
            if (layout.cells[i].kind == kind && layout.cells[i].camera == camera)
                return &layout.cells[i];
        return nullptr;
    }

    ePosition position() const { return position_; }

    CDewarping dw;
    Layout layout;

private:
    ePosition position_;
    std::vector<unsigned char> inBytes_, outBytes_;
    tagFrame in_{}, out_{};
};

struct Mount {
    ePosition position;
    eView view;
    int camera;
};
const Mount kMounts[] = {
    {POSITION_CEILING, VIEW_QUAD, 1},
    {POSITION_FLOOR, VIEW_QUAD, 2},
    {POSITION_WALL, VIEW_PANORAMA_2RECT, 0},
};

struct Move {
    double fu, fv;  // where the drag starts, fractions of the cell from its centre
    double dx, dy;
};
const Move kMoves[] = {
    {0.0, 0.0, 30, 0}, {0.22, -0.2, 0, -25}, {-0.25, 0.18, 20, -18}, {0.2, -0.25, -24, 20},
    {0.3, 0.1, -15, -10},
};

// The largest error over all cases, for the record.
double gWorstDrag = 0;

class DragUnderLens : public ::testing::TestWithParam<LensCase> {};

TEST_P(DragUnderLens, TheScenePointUnderThePointerFollowsIt) {
    const LensCase& lens = GetParam();
    double worst = 0;
    for (const Mount& m : kMounts) {
        for (const Move& mv : kMoves) {
            Scene s(m.position, m.view, lens);
            const tagViewCell* cell = s.CellOfCamera(m.camera);
            ASSERT_NE(cell, nullptr);
            const double cx = cell->x + cell->width / 2, cy = cell->y + cell->height / 2;
            double x0 = 0, y0 = 0;
            ASSERT_TRUE(s.DotAt(*cell, cx + mv.fu * cell->width, cy + mv.fv * cell->height, x0, y0))
                << lens.name << " position " << m.position;
            // Drag from where the dot is.
            const Hit hit = HitTest(s.layout, x0, y0);
            ASSERT_EQ(hit.kind, CELL_PERSPECTIVE);
            ASSERT_EQ(hit.camera, m.camera);
            ASSERT_EQ(Drag(s.dw, m.position, hit, x0, y0, mv.dx, mv.dy), RESULT_SUCCESS);
            double x1 = 0, y1 = 0;
            ASSERT_TRUE(s.FindDot(*cell, x0 + mv.dx, y0 + mv.dy, x1, y1));
            const double error = std::hypot(x1 - (x0 + mv.dx), y1 - (y0 + mv.dy));
            worst = std::max(worst, error);
            EXPECT_LE(error, 2.0) << lens.name << " position " << m.position << " from (" << x0
                                  << ", " << y0 << ") by (" << mv.dx << ", " << mv.dy
                                  << "): dot at (" << x1 << ", " << y1 << ")";
        }
    }
    gWorstDrag = std::max(gWorstDrag, worst);
    std::printf("[ measured ] %s: largest drag error %.3f px\n", lens.name, worst);
}

TEST_P(DragUnderLens, AWheelNotchAtTheCentreOnlyScales) {
    const LensCase& lens = GetParam();
    for (const Mount& m : kMounts) {
        for (double factor : {1.189207115002721, 1 / 1.189207115002721, 3.0}) {
            Scene s(m.position, m.view, lens);
            const tagViewCell* cell = s.CellOfCamera(m.camera);
            ASSERT_NE(cell, nullptr);
            const double cx = cell->x + cell->width / 2, cy = cell->y + cell->height / 2;
            // From a zoom where zooming out is possible.
            const Hit hit = HitTest(s.layout, cx, cy);
            ASSERT_EQ(ZoomAbout(s.dw, m.position, hit, cx, cy, 1.5), RESULT_SUCCESS);
            double x0 = 0, y0 = 0;
            ASSERT_TRUE(s.DotAt(*cell, cx, cy, x0, y0));
            tagPTZ_VALUE before{}, after{};
            s.dw.GetPtzPosition(m.view, m.camera, &before);
            ASSERT_EQ(ZoomAbout(s.dw, m.position, hit, cx, cy, factor), RESULT_SUCCESS);
            s.dw.GetPtzPosition(m.view, m.camera, &after);
            EXPECT_NEAR(after.zoom, before.zoom * factor, 1e-9);
            tagCameraRanges r0{}, r1{};
            ASSERT_EQ(s.dw.GetCameraRanges(m.camera, before.zoom, &r0), RESULT_SUCCESS);
            ASSERT_EQ(s.dw.GetCameraRanges(m.camera, after.zoom, &r1), RESULT_SUCCESS);
            const double scale = r1.focalPixels / r0.focalPixels;
            double x1 = 0, y1 = 0;
            ASSERT_TRUE(s.FindDot(*cell, x0, y0, x1, y1));
            // The dot lies within a fraction of an input pixel of the centre,
            // so its offset from there is scaled, and nothing more.
            const double ex = cx + scale * (x0 - cx), ey = cy + scale * (y0 - cy);
            EXPECT_LE(std::hypot(x1 - ex, y1 - ey), 1.0)
                << lens.name << " position " << m.position << " factor " << factor;
        }
    }
}

TEST_P(DragUnderLens, AWheelNotchElsewhereKeepsThePointUnderThePointer) {
    const LensCase& lens = GetParam();
    for (const Mount& m : kMounts) {
        Scene s(m.position, m.view, lens);
        const tagViewCell* cell = s.CellOfCamera(m.camera);
        ASSERT_NE(cell, nullptr);
        double x0 = 0, y0 = 0;
        ASSERT_TRUE(s.DotAt(*cell, cell->x + cell->width * 0.7, cell->y + cell->height * 0.35, x0,
                            y0));
        const Hit hit = HitTest(s.layout, x0, y0);
        ASSERT_EQ(ZoomAbout(s.dw, m.position, hit, x0, y0, 1.6), RESULT_SUCCESS);
        double x1 = 0, y1 = 0;
        ASSERT_TRUE(s.FindDot(*cell, x0, y0, x1, y1));
        EXPECT_LE(std::hypot(x1 - x0, y1 - y0), 2.0) << lens.name << " position " << m.position;
    }
}

TEST_P(DragUnderLens, AClickOnTheOverviewBringsThePointToTheAimedCamera) {
    const LensCase& lens = GetParam();
    for (ePosition position : {POSITION_CEILING, POSITION_FLOOR}) {
        Scene s(position, VIEW_360_3RECT, lens);
        const tagViewCell* overview = s.CellOfCamera(-1, CELL_OVERVIEW);
        ASSERT_NE(overview, nullptr);
        // A point between the cameras, halfway out to the rim.
        const double px = overview->pictureX + overview->pictureWidth * 0.62;
        const double py = overview->pictureY + overview->pictureHeight * 0.7;
        double ox = 0, oy = 0;
        ASSERT_TRUE(s.DotAt(*overview, px, py, ox, oy));
        const Hit hit = HitTest(s.layout, ox, oy);
        ASSERT_EQ(hit.kind, CELL_OVERVIEW);
        int aimed = -1;
        ASSERT_EQ(AimAt(s.dw, position, hit, kInW, kInH, ox, oy, &aimed), RESULT_SUCCESS);
        ASSERT_GE(aimed, 0);
        const tagViewCell* cell = s.CellOfCamera(aimed);
        ASSERT_NE(cell, nullptr);
        const double cx = cell->x + cell->width / 2, cy = cell->y + cell->height / 2;
        double x = 0, y = 0;
        ASSERT_TRUE(s.FindDot(*cell, cx, cy, x, y)) << lens.name << " position " << position;
        const double error = std::hypot(x - cx, y - cy);
        std::printf("[ measured ] %s position %d: aimed camera %d shows the point %.2f px from its "
                    "centre\n",
                    lens.name, position, aimed, error);
        // The built-in model aims through its own rough inverse of the lens.
        EXPECT_LE(error, lens.projection == 0 ? cell->width / 8.0 : 3.0)
            << lens.name << " position " << position;
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, DragUnderLens, ::testing::ValuesIn(kLenses),
                         [](const ::testing::TestParamInfo<LensCase>& info) {
                             return std::string(info.param.name);
                         });

// Smooth random texture: values on a coarse grid, bilinearly interpolated,
// so that a shift has one clear best match.
std::vector<unsigned char> Texture(int w, int h, unsigned seed) {
    constexpr int kStep = 6;
    const int gw = w / kStep + 2, gh = h / kStep + 2;
    std::mt19937 rng(seed);
    std::vector<int> grid(static_cast<std::size_t>(gw) * gh);
    for (int& g : grid) g = static_cast<int>(rng() % 256);
    std::vector<unsigned char> img(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = x / kStep, gy = y / kStep;
            const double fx = (x % kStep) / double(kStep), fy = (y % kStep) / double(kStep);
            const double v =
                (1 - fy) * ((1 - fx) * grid[gy * gw + gx] + fx * grid[gy * gw + gx + 1]) +
                fy * ((1 - fx) * grid[(gy + 1) * gw + gx] + fx * grid[(gy + 1) * gw + gx + 1]);
            img[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(v);
        }
    return img;
}

TEST(DoublePanorama, ADragTurnsThePictureByTheDrag) {
    constexpr int kW = 640, kH = 480;
    for (const LensCase& lens : kLenses) {
        for (ePosition position : {POSITION_CEILING, POSITION_FLOOR}) {
            CDewarping dw;
            dw.Initialize();
            ASSERT_EQ(dw.SelectView(position, VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
            if (lens.projection != 0) {
                tagLens l{};
                l.projection = lens.projection;
                l.centerX = (kW - 1) / 2.0;
                l.centerY = (kH - 1) / 2.0;
                l.radius = 235;
                l.fieldOfView = lens.fov;
                l.pixelFactor = 1;
                ASSERT_EQ(dw.SetLens(&l), RESULT_SUCCESS);
            }
            std::vector<unsigned char> in = Texture(kW, kH, 7), out(std::size_t(kW) * kH);
            tagFrame fi{kW, kH, PIXEL_FORMAT_GRAY8, {in.data()}, {kW}, COLOR_MATRIX_BT601,
                        COLOR_RANGE_LIMITED};
            tagFrame fo{kW, kH, PIXEL_FORMAT_GRAY8, {out.data()}, {kW}, COLOR_MATRIX_BT601,
                        COLOR_RANGE_LIMITED};
            ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
            const std::vector<unsigned char> before = out;
            const Layout layout = ReadLayout(dw);
            const Hit hit = HitTest(layout, 100, 100);
            ASSERT_EQ(hit.kind, CELL_PANORAMA);
            ASSERT_TRUE(Steers(hit, 1));
            ASSERT_EQ(Drag(dw, position, hit, 100, 100, 30, 0), RESULT_SUCCESS);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
            // The shift that best matches the strips before and after.
            int best = 0;
            long bestSad = -1;
            for (int shift = -60; shift <= 60; ++shift) {
                long sad = 0;
                for (int y = 20; y < kH / 2 - 20; y += 2)
                    for (int x = 80; x < kW - 80; x += 2)
                        sad += std::abs(before[y * kW + x] - out[y * kW + x + shift]);
                if (bestSad < 0 || sad < bestSad) {
                    bestSad = sad;
                    best = shift;
                }
            }
            EXPECT_NEAR(best, 30, 1) << lens.name << " position " << position;
        }
    }
}

}  // namespace
}  // namespace dewarp_host

namespace dewarp_host {
namespace {

// Every point of every view and mounting: a perspective cell's camera is
// the library's own sub-view there, and over the other cells the library
// names none.
TEST(HitTest, AgreesWithTheLibrarysSubViews) {
    std::vector<unsigned char> in(std::size_t(640) * 480), out(std::size_t(801) * 451);
    tagFrame fi{640, 480, PIXEL_FORMAT_GRAY8, {in.data()}, {640}, COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    tagFrame fo{801, 451, PIXEL_FORMAT_GRAY8, {out.data()}, {801}, COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    int views = 0;
    for (int position = POSITION_CEILING; position <= POSITION_WALL; ++position) {
        for (int view = VIEW_360; view <= VIEW_PANORAMA_3RECT; ++view) {
            CDewarping dw;
            dw.Initialize();
            if (dw.SelectView(static_cast<ePosition>(position), static_cast<eView>(view)) !=
                RESULT_SUCCESS)
                continue;
            ++views;
            ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
            const Layout layout = ReadLayout(dw);
            ASSERT_GT(layout.count, 0);
            for (int y = 0; y < 451; y += 5)
                for (int x = 0; x < 801; x += 5) {
                    const Hit hit = HitTest(layout, x + 0.5, y + 0.5);
                    const int index = dw.GetSubViewIndex(x, y);
                    // The columns and rows no cell holds (801 = 2 x 400 + 1)
                    // show black; GetSubViewIndex() counts them to the cell
                    // beside them, the cells do not.
                    if (hit.kind == kNoCell) continue;
                    if (hit.kind == CELL_PERSPECTIVE)
                        ASSERT_EQ(hit.camera, index) << view << " at " << x << "," << y;
                    else
                        ASSERT_LT(index, 0) << view << " at " << x << "," << y;
                }
        }
    }
    EXPECT_EQ(views, 17);  // six views each for ceiling and floor, five for a wall
}

// The layouts as the views are drawn, by hand for a 640 x 480 output:
// halves, quarters and thirds with integer divisions.
TEST(HitTest, FindsTheCellsWhereTheViewsDrawThem) {
    const struct {
        ePosition position;
        eView view;
        double x, y;
        int kind, camera;
    } cases[] = {
        {POSITION_CEILING, VIEW_360_8RECT, 320, 240, CELL_OVERVIEW, -1},
        {POSITION_CEILING, VIEW_360_8RECT, 638, 479, CELL_PERSPECTIVE, 7},
        {POSITION_CEILING, VIEW_360_8RECT, 639, 479, kNoCell, -1},  // 640 = 3 x 213 + 1
        {POSITION_CEILING, VIEW_360_8RECT, 100, 200, CELL_PERSPECTIVE, 3},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, 500, 300, CELL_PERSPECTIVE, 2},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, 500, 100, CELL_PANORAMA, -1},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 10, 300, CELL_PANORAMA, 0},
        {POSITION_CEILING, VIEW_QUAD, 640, 10, kNoCell, -1},
        {POSITION_CEILING, VIEW_QUAD, 319.9, 240, CELL_PERSPECTIVE, 2},
        {POSITION_FLOOR, VIEW_360_3RECT, 100, 100, CELL_OVERVIEW, -1},
        {POSITION_FLOOR, VIEW_360_3RECT, 330, 10, CELL_PERSPECTIVE, 0},
        {POSITION_WALL, VIEW_SINGLE_PANORAMA, 630, 470, CELL_PANORAMA, -1},
        {POSITION_WALL, VIEW_360, 1, 1, CELL_OVERVIEW, -1},
    };
    std::vector<unsigned char> in(std::size_t(640) * 480), out(in.size());
    tagFrame fi{640, 480, PIXEL_FORMAT_GRAY8, {in.data()}, {640}, COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    tagFrame fo{640, 480, PIXEL_FORMAT_GRAY8, {out.data()}, {640}, COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    for (const auto& c : cases) {
        CDewarping dw;
        dw.Initialize();
        ASSERT_EQ(dw.SelectView(c.position, c.view), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
        const Hit hit = HitTest(ReadLayout(dw), c.x, c.y);
        EXPECT_EQ(hit.kind, c.kind) << c.view << " at " << c.x << "," << c.y;
        EXPECT_EQ(hit.camera, c.camera) << c.view << " at " << c.x << "," << c.y;
    }
    // Nothing before the library has a view and an output.
    CDewarping bare;
    bare.Initialize();
    EXPECT_EQ(HitTest(ReadLayout(bare), 10, 10).kind, kNoCell);
    // Passthrough: the input itself over the whole output.
    const Hit whole = HitTest(WholeFrameLayout(640, 480), 639.5, 0);
    EXPECT_EQ(whole.kind, CELL_OVERVIEW);
    double u = 0, v = 0;
    ASSERT_TRUE(OverviewToInput(whole.cell, 1280, 960, 100, 50, u, v));
    EXPECT_DOUBLE_EQ(u, 200);
    EXPECT_DOUBLE_EQ(v, 100);
}

}  // namespace
}  // namespace dewarp_host
