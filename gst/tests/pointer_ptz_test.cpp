// The gestures against the library's own pictures: after a drag by (dx, dy)
// the picture of the dragged rectangle must have moved by (dx, dy), found by
// searching the shift that best matches the two renders of a textured frame.
#include "pointer_ptz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dewarping.h"

namespace fisheyedewarp {
namespace {

constexpr int kW = 640, kH = 480;

// Smooth random texture: values on a coarse grid, bilinearly interpolated,
// so that a shift has one clear best match.
std::vector<unsigned char> Texture(int w, int h, unsigned seed) {
    constexpr int kStep = 6;
    const int gw = w / kStep + 2, gh = h / kStep + 2;
    std::mt19937 rng(seed);
    std::vector<int> grid(gw * gh);
    for (int& g : grid) g = static_cast<int>(rng() % 256);
    std::vector<unsigned char> img(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = x / kStep, gy = y / kStep;
            const double fx = (x % kStep) / double(kStep), fy = (y % kStep) / double(kStep);
            const double v =
                (1 - fy) * ((1 - fx) * grid[gy * gw + gx] + fx * grid[gy * gw + gx + 1]) +
                fy * ((1 - fx) * grid[(gy + 1) * gw + gx] + fx * grid[(gy + 1) * gw + gx + 1]);
            for (int c = 0; c < 3; ++c) img[(y * w + x) * 3 + c] = static_cast<unsigned char>(v);
        }
    return img;
}

struct Scene {
    CDewarping dw;
    std::vector<unsigned char> in = Texture(kW, kH, 7);
    std::vector<unsigned char> out = std::vector<unsigned char>(kW * kH * 3);
    eView view;

    Scene(ePosition position, eView v) : view(v) {
        dw.Initialize();
        dw.SetCameraPosition(position);
        dw.SetViewQuality(1);
        EXPECT_EQ(dw.SetViewType(v), RESULT_SUCCESS);
        tagBuffer ib = {in.data(), kW, kH, 3}, ob = {out.data(), kW, kH, 3};
        EXPECT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
        EXPECT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
    }
    std::vector<unsigned char> Render() {
        EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
        return out;
    }
};

// The shift (sx, sy) for which after(x + sx, y + sy) best matches before(x, y)
// over a patch of `cell` around its centre, `part` of its size each way.
void FindShift(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
               const Cell& cell, int& sx, int& sy, double part = 1.0 / 6) {
    const int cx = cell.x + cell.width / 2, cy = cell.y + cell.height / 2;
    const int hw = static_cast<int>(cell.width * part), hh = static_cast<int>(cell.height * part);
    const int x0 = cx - hw, x1 = cx + hw, y0 = cy - hh, y1 = cy + hh;
    const int reach = std::min(cell.width, cell.height) / 3 - 1;
    long best = -1;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            long sad = 0;
            for (int y = y0; y < y1; y += 2)
                for (int x = x0; x < x1; x += 2)
                    sad += std::abs(before[(y * kW + x) * 3] - after[((y + dy) * kW + x + dx) * 3]);
            if (best < 0 || sad < best) {
                best = sad;
                sx = dx;
                sy = dy;
            }
        }
}

struct DragCase {
    ePosition position;
    eView view;
    int x, y;  // where the drag starts
    double dx, dy;
};

class Drag : public ::testing::TestWithParam<DragCase> {};

TEST_P(Drag, ThePictureFollowsThePointer) {
    const DragCase& c = GetParam();
    Scene scene(c.position, c.view);
    const std::vector<unsigned char> before = scene.Render();
    const Hit hit = HitTest(c.view, kW, kH, c.x, c.y);
    ASSERT_EQ(hit.region, Region::kCamera);
    EXPECT_EQ(hit.subView, scene.dw.GetSubViewIndex(c.x, c.y));
    tagPTZ_VALUE cam = {0, 0, 0, 0, 0};
    ASSERT_EQ(scene.dw.GetPtzPosition(c.view, hit.subView, &cam), RESULT_SUCCESS);
    DragCamera(cam, c.position, hit.cell.width, c.dx, c.dy);
    ASSERT_EQ(scene.dw.SetPtzPosition(c.view, hit.subView, &cam), RESULT_SUCCESS);
    const std::vector<unsigned char> after = scene.Render();
    int sx = 0, sy = 0;
    FindShift(before, after, hit.cell, sx, sy, 1.0 / 12);
    // The centre of the picture follows exactly; around it a ceiling or
    // floor camera also rolls as it pans about the lens axis, so the patch
    // is small.
    EXPECT_NEAR(sx, c.dx, 2 + 0.2 * std::fabs(c.dx)) << "moved by (" << sx << ", " << sy << ")";
    EXPECT_NEAR(sy, c.dy, 2 + 0.2 * std::fabs(c.dy)) << "moved by (" << sx << ", " << sy << ")";
}

const char* PositionName(ePosition p) {
    return p == POSITION_CEILING ? "Ceiling" : p == POSITION_FLOOR ? "Floor" : "Wall";
}

INSTANTIATE_TEST_SUITE_P(
    Views, Drag,
    ::testing::Values(DragCase{POSITION_CEILING, VIEW_QUAD, 480, 120, 25, 0},
                      DragCase{POSITION_CEILING, VIEW_QUAD, 480, 120, 0, 20},
                      DragCase{POSITION_CEILING, VIEW_QUAD, 160, 360, -20, -15},
                      DragCase{POSITION_CEILING, VIEW_SINGLE_RECTANGLE, 320, 240, 40, 30},
                      DragCase{POSITION_FLOOR, VIEW_QUAD, 480, 360, 25, 0},
                      DragCase{POSITION_FLOOR, VIEW_QUAD, 480, 360, 0, -20},
                      DragCase{POSITION_WALL, VIEW_SINGLE_RECTANGLE, 320, 240, -40, 30},
                      DragCase{POSITION_WALL, VIEW_PANORAMA_2RECT, 480, 360, 25, -20}),
    [](const ::testing::TestParamInfo<DragCase>& info) {
        return std::string(PositionName(info.param.position)) + "View" +
               std::to_string(info.param.view) + "Case" + std::to_string(info.index);
    });

TEST(DoublePanorama, DragTurnsThePanoramaWithThePointer) {
    for (ePosition position : {POSITION_CEILING, POSITION_FLOOR}) {
        Scene scene(position, VIEW_DOUBLE_PANORAMA);
        const std::vector<unsigned char> before = scene.Render();
        tagPTZ_VALUE cam = {0, 0, 0, 0, 0};
        ASSERT_EQ(scene.dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &cam), RESULT_SUCCESS);
        cam.pan = WrapPan(cam.pan + PanoramaDragPan(kW, 30));
        ASSERT_EQ(scene.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &cam), RESULT_SUCCESS);
        const std::vector<unsigned char> after = scene.Render();
        int sx = 0, sy = 0;
        FindShift(before, after, {0, 0, kW, kH / 2}, sx, sy);
        EXPECT_NEAR(sx, 30, 1) << "position " << position;
        EXPECT_EQ(sy, 0) << "position " << position;
    }
}

// Zooming about the centre of a rectangle scales its picture about that
// centre and moves nothing: the render after the zoom matches the one before
// scaled by the zoom's factor, with no shift.
TEST(Zoom, AboutTheCentreOnlyScalesThePicture) {
    const struct {
        ePosition position;
        eView view;
        int x, y;
    } cases[] = {{POSITION_CEILING, VIEW_QUAD, 480, 120},
                 {POSITION_FLOOR, VIEW_QUAD, 160, 360},
                 {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 320, 240}};
    for (const auto& c : cases) {
        Scene scene(c.position, c.view);
        const std::vector<unsigned char> before = scene.Render();
        const Hit hit = HitTest(c.view, kW, kH, c.x, c.y);
        ASSERT_EQ(hit.region, Region::kCamera);
        tagPTZ_VALUE cam = {0, 0, 0, 0, 0};
        ASSERT_EQ(scene.dw.GetPtzPosition(c.view, hit.subView, &cam), RESULT_SUCCESS);
        constexpr double kFactor = 1.5;
        ZoomCameraAbout(cam, c.position, hit.cell.width, 0, 0, kFactor, 1, 10);
        ASSERT_EQ(scene.dw.SetPtzPosition(c.view, hit.subView, &cam), RESULT_SUCCESS);
        const std::vector<unsigned char> after = scene.Render();
        // The picture before, scaled about the cell's centre.
        std::vector<unsigned char> scaled(before.size());
        const double cx = hit.cell.x + hit.cell.width / 2.0, cy = hit.cell.y + hit.cell.height / 2.0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int sx = static_cast<int>(std::lround(cx + (x - cx) / kFactor));
                const int sy = static_cast<int>(std::lround(cy + (y - cy) / kFactor));
                scaled[(y * kW + x) * 3] = before[(std::min(kH - 1, std::max(0, sy)) * kW +
                                                   std::min(kW - 1, std::max(0, sx))) * 3];
            }
        int sx = 0, sy = 0;
        FindShift(scaled, after, hit.cell, sx, sy);
        EXPECT_LE(std::abs(sx), 1) << "position " << c.position << " moved by " << sx << ", " << sy;
        EXPECT_LE(std::abs(sy), 1) << "position " << c.position << " moved by " << sx << ", " << sy;
    }
}

TEST(Zoom, KeepsThePointUnderThePointer) {
    // About another point than the centre the view turns towards it, and
    // back again when zoomed out by the same factor.
    for (ePosition position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        tagPTZ_VALUE cam = {0.3, 0.5, 2.0, 0, 0};
        ZoomCameraAbout(cam, position, 320, 0, 0, 1.5, 1, 10);
        EXPECT_DOUBLE_EQ(cam.zoom, 3.0);
        const tagPTZ_VALUE centred = cam;
        ZoomCameraAbout(cam, position, 320, 100, -60, 1.5, 1, 10);
        EXPECT_DOUBLE_EQ(cam.zoom, 4.5);
        EXPECT_GT(std::fabs(cam.pan - centred.pan) + std::fabs(cam.tilt - centred.tilt), 1e-3);
        ZoomCameraAbout(cam, position, 320, 100, -60, 1 / 1.5, 1, 10);
        EXPECT_NEAR(cam.pan, centred.pan, 0.01);
        EXPECT_NEAR(cam.tilt, centred.tilt, 0.01);
        // The limits bound it.
        ZoomCameraAbout(cam, position, 320, 0, 0, 100, 1, 10);
        EXPECT_DOUBLE_EQ(cam.zoom, 10.0);
    }
}

TEST(HitTest, AgreesWithTheLibrarysSubViews) {
    // Every point of every view the library answers for: the same sub-view,
    // and a negative answer exactly where no camera is.
    const struct {
        ePosition position;
        eView view;
    } views[] = {{POSITION_CEILING, VIEW_QUAD},
                 {POSITION_CEILING, VIEW_360_3RECT},
                 {POSITION_CEILING, VIEW_SINGLE_RECTANGLE},
                 {POSITION_WALL, VIEW_PANORAMA_2RECT}};
    for (const auto& v : views) {
        Scene scene(v.position, v.view);
        for (int y = 0; y < kH; y += 7)
            for (int x = 0; x < kW; x += 7) {
                const Hit hit = HitTest(v.view, kW, kH, x, y);
                const int index = scene.dw.GetSubViewIndex(x, y);
                if (hit.region == Region::kCamera)
                    ASSERT_EQ(hit.subView, index) << v.view << " at " << x << "," << y;
                else
                    ASSERT_LT(index, 0) << v.view << " at " << x << "," << y;
            }
    }
    // The layouts the library does not answer for.
    EXPECT_EQ(HitTest(VIEW_360_8RECT, 640, 480, 320, 240).region, Region::kOverview);
    EXPECT_EQ(HitTest(VIEW_360_8RECT, 640, 480, 638, 479).subView, 7);
    EXPECT_EQ(HitTest(VIEW_360_8RECT, 640, 480, 639, 479).region, Region::kNone);
    EXPECT_EQ(HitTest(VIEW_360_8RECT, 640, 480, 100, 200).subView, 3);
    EXPECT_EQ(HitTest(VIEW_PANORAMA_3RECT, 640, 480, 500, 300).subView, 2);
    EXPECT_EQ(HitTest(VIEW_PANORAMA_3RECT, 640, 480, 500, 100).region, Region::kWallStrip);
    EXPECT_EQ(HitTest(VIEW_DOUBLE_PANORAMA, 640, 480, 10, 300).region, Region::kPanorama);
    EXPECT_EQ(HitTest(VIEW_QUAD, 640, 480, 640, 10).region, Region::kNone);
}

TEST(NearestCamera, MeasuresOnTheCircle) {
    const tagPTZ_VALUE cams[3] = {{0.0, 0.5, 1, 0, 0}, {0.33, 0.5, 1, 0, 0}, {0.66, 0.5, 1, 0, 0}};
    EXPECT_EQ(NearestCamera(cams, 3, POSITION_CEILING, 0.95, 0.4), 0);
    EXPECT_EQ(NearestCamera(cams, 3, POSITION_CEILING, 0.4, 0.9), 1);
    // Near the centre every camera is close; the pan still decides.
    EXPECT_EQ(NearestCamera(cams, 3, POSITION_CEILING, 0.7, 0.05), 2);
    EXPECT_EQ(NearestCamera(cams, 3, POSITION_FLOOR, 0.7, 0.95), 2);
    EXPECT_EQ(NearestCamera(cams, 0, POSITION_CEILING, 0.7, 0.95), -1);
}

}  // namespace
}  // namespace fisheyedewarp
