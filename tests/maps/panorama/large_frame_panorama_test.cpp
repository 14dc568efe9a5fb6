// Panoramas of large frames through the frame interface. Every frame shows
// one smooth scene drawn in coordinates normalised to the frame's image
// circle, so a panorama of the same output size must show the same picture
// whatever the frame's size: the 2048-sided frame's picture is the reference
// for the 4096-, 5120- and 8192-sided ones. The scene changes by about one
// level per pixel of the reference frame, so the pictures agree within the
// rounding and the sampling's sub-pixel offsets (two levels bilinear, three
// nearest); a circle centred or sized for another frame is off by tens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "layouts/layout_cells.h"
#include "lens/builtin_lens.h"
#include "support/engine_access.h"

namespace {

struct Circle {
    double cx, cy, r;
};

// A grey frame of the scene around `c`: a product of a column and a row
// profile (cheap at 8192 x 8192), smooth and asymmetric in both directions.
std::vector<std::uint8_t> SceneFrame(int width, int height, const Circle& c) {
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<double> cols(static_cast<std::size_t>(width)), rows(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        const double u = (x - c.cx) / c.r;
        cols[static_cast<std::size_t>(x)] = std::sin(kTwoPi * (1.9 * u + 0.15));
    }
    for (int y = 0; y < height; ++y) {
        const double v = (y - c.cy) / c.r;
        rows[static_cast<std::size_t>(y)] = 0.6 + 0.4 * std::cos(kTwoPi * (1.3 * v + 0.05));
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &frame[static_cast<std::size_t>(y) * width];
        const double b = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            row[x] = static_cast<std::uint8_t>(std::lround(128.0 + 110.0 * cols[static_cast<std::size_t>(x)] * b));
        }
    }
    return frame;
}

// The circle the library derives for a frame of this size.
Circle DerivedCircle(int width, int height) {
    const dewarping::FisheyeCircle c = dewarping::PanoramaCircle(width, height);
    return {c.centerX, c.centerY, c.radius};
}

tagFrame Gray(int width, int height, std::uint8_t* pixels) {
    tagFrame f{};
    f.width = width;
    f.height = height;
    f.format = PIXEL_FORMAT_GRAY8;
    f.planes[0] = pixels;
    f.strides[0] = width;
    return f;
}

struct ViewCase {
    const char* name;
    ePosition position;
    eView view;
    int quality;
    int outW, outH;
};

constexpr int kOutW = 640;
constexpr int kOutH = 320;

// The picture of `view` from a frame, or an empty vector when a call failed.
// A placed centre (cx > 0) goes in through SetFishEyeCameraParameters before
// the first Update.
std::vector<std::uint8_t> Render(const ViewCase& v, int inW, int inH,
                                 std::vector<std::uint8_t>& frame, double placeX = 0,
                                 double placeY = 0) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(v.outW) * v.outH, 0);
    const tagFrame in = Gray(inW, inH, frame.data());
    const tagFrame o = Gray(v.outW, v.outH, out.data());
    CDewarping dw;
    dw.Initialize();
    if (dw.SetCameraPosition(v.position) != RESULT_SUCCESS ||
        dw.SetViewQuality(v.quality) != RESULT_SUCCESS || dw.SetInputFrame(&in) != RESULT_SUCCESS ||
        dw.SetOutputFrame(&o) != RESULT_SUCCESS || dw.SetViewType(v.view) != RESULT_SUCCESS) {
        return {};
    }
    if (placeX > 0 && dw.SetFishEyeCameraParameters(placeX, placeY) != RESULT_SUCCESS) return {};
    if (dw.Update() != RESULT_SUCCESS) return {};
    return out;
}

// Rows of the output the comparison covers: the whole panorama, or the wall
// composites' strip only (their rectangles follow another lens).
int ComparedRows(const ViewCase& v) {
    if (v.view != VIEW_PANORAMA_2RECT && v.view != VIEW_PANORAMA_3RECT) return v.outH;
    const dewarping::LayoutCells cells = dewarping::WallCompositeCells(v.view, v.outW, v.outH);
    for (int k = 0; k < cells.count; ++k) {
        const dewarping::LayoutCell& cell = cells.cells[k];
        if (cell.content == dewarping::CellKind::kWallStrip) {
            EXPECT_EQ(cell.rect.x, 0);
            EXPECT_EQ(cell.rect.y, 0);
            EXPECT_EQ(cell.rect.width, v.outW);
            return cell.rect.height;
        }
    }
    ADD_FAILURE() << "no strip";
    return 0;
}

struct Difference {
    int largest = 0;
    double mean = 0;
};

Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::size_t count) {
    Difference d;
    long long sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        sum += diff;
        if (diff > d.largest) d.largest = diff;
    }
    d.mean = count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
    return d;
}

const ViewCase kViews[] = {
    {"ceiling double panorama", POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1, kOutW, kOutH},
    {"floor double panorama, nearest", POSITION_FLOOR, VIEW_DOUBLE_PANORAMA, 0, kOutW, kOutH},
    {"wall panorama", POSITION_WALL, VIEW_SINGLE_PANORAMA, 1, kOutW, kOutH},
    {"wall panorama, nearest", POSITION_WALL, VIEW_SINGLE_PANORAMA, 0, kOutW, kOutH},
    {"panorama + 2 strip", POSITION_WALL, VIEW_PANORAMA_2RECT, 1, kOutW, 2 * kOutH},
};

struct FrameSize {
    int width, height;
};

// Square frames, and one wider than tall whose circle still fits inside.
const FrameSize kLargeFrames[] = {{4096, 4096}, {5120, 4096}, {8192, 8192}};

TEST(LargeFramePanorama, SameSceneSamePictureAsAt2048) {
    std::vector<std::uint8_t> reference = SceneFrame(2048, 2048, DerivedCircle(2048, 2048));
    std::vector<std::vector<std::uint8_t>> references;
    for (const ViewCase& v : kViews) {
        references.push_back(Render(v, 2048, 2048, reference));
        ASSERT_FALSE(references.back().empty()) << v.name;
    }
    for (const FrameSize& s : kLargeFrames) {
        std::vector<std::uint8_t> frame = SceneFrame(s.width, s.height, DerivedCircle(s.width, s.height));
        for (std::size_t k = 0; k < sizeof kViews / sizeof kViews[0]; ++k) {
            const ViewCase& v = kViews[k];
            SCOPED_TRACE(std::string(v.name) + " from " + std::to_string(s.width) + " x " +
                         std::to_string(s.height));
            const std::vector<std::uint8_t> picture = Render(v, s.width, s.height, frame);
            ASSERT_FALSE(picture.empty());
            const Difference d =
                Compare(picture, references[k], static_cast<std::size_t>(ComparedRows(v)) * v.outW);
            EXPECT_LE(d.largest, v.quality ? 2 : 3);
            EXPECT_LE(d.mean, v.quality ? 0.5 : 0.8);
        }
    }
}

// SetFishEyeCameraParameters on a large frame: the scene drawn around the
// placed circle (centre as given, radius 1.1 times its y) unrolls into the
// reference picture; around the derived circle it would not.
TEST(LargeFramePanorama, PlacedCentreMovesThePicture) {
    std::vector<std::uint8_t> reference = SceneFrame(2048, 2048, DerivedCircle(2048, 2048));
    const Circle placed{4400, 3600, 3600 * 1.1};
    std::vector<std::uint8_t> frame = SceneFrame(8192, 8192, placed);
    for (const ViewCase& v : {kViews[0], kViews[2]}) {
        SCOPED_TRACE(v.name);
        const std::vector<std::uint8_t> want = Render(v, 2048, 2048, reference);
        const std::vector<std::uint8_t> moved = Render(v, 8192, 8192, frame, placed.cx, placed.cy);
        const std::vector<std::uint8_t> derived = Render(v, 8192, 8192, frame);
        ASSERT_FALSE(want.empty() || moved.empty() || derived.empty());
        const std::size_t n = want.size();
        const Difference d = Compare(moved, want, n);
        EXPECT_LE(d.largest, 2);
        EXPECT_LE(d.mean, 0.5);
        EXPECT_GT(Compare(derived, want, n).mean, 10.0);
    }
}

// Through SetInputParams the centre stays guarded by the old largest frame,
// 2560 x 2048, even after a large frame came through SetInputFrame; through
// SetInputFrame it may lie anywhere inside the largest frame, 8192 x 8192.
TEST(LargeFramePanorama, CentreRangeFollowsTheInputSetter) {
    std::vector<std::uint8_t> frameBytes(static_cast<std::size_t>(4096) * 4096, 0);
    std::vector<std::uint8_t> bufferBytes(static_cast<std::size_t>(640) * 480 * 3, 0);
    CDewarping dw;
    dw.Initialize();
    dewarping::DewarpEngine* e = dewarping_test::EngineOf(dw);
    const tagFrame frame = Gray(4096, 4096, frameBytes.data());
    ASSERT_EQ(dw.SetInputFrame(&frame), RESULT_SUCCESS);
    EXPECT_EQ(e->panoramaState.circle.centerY, 2048);  // the derived centre itself
    struct Placed {
        double x, y;
        bool taken;
    };
    for (const Placed& p : {Placed{3000, 2500, true}, Placed{8191, 8191.5, true},
                            Placed{8192, 100, false}, Placed{100, 8192, false}}) {
        EXPECT_EQ(dw.SetFishEyeCameraParameters(p.x, p.y), RESULT_SUCCESS);
        EXPECT_EQ(e->wallState.circle.centerX == p.x && e->wallState.circle.centerY == p.y,
                  p.taken)
            << p.x << ", " << p.y;
    }
    tagBuffer in{bufferBytes.data(), 640, 480, 3};
    ASSERT_EQ(dw.SetInputParams(&in), RESULT_SUCCESS);
    ASSERT_EQ(e->panoramaState.circle.centerX, 320);
    for (const Placed& p : {Placed{3000, 800, false}, Placed{1000, 2048, false},
                            Placed{2559, 2047, true}}) {
        EXPECT_EQ(dw.SetFishEyeCameraParameters(p.x, p.y), RESULT_SUCCESS);
        EXPECT_EQ(e->panoramaState.circle.centerX == p.x && e->panoramaState.circle.centerY == p.y,
                  p.taken)
            << p.x << ", " << p.y;
        EXPECT_DOUBLE_EQ(e->panoramaState.circle.radius, p.y * 1.1);
    }
}

}  // namespace
