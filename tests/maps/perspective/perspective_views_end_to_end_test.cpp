// Every layout with perspective rectangles, through the public object, in
// every mounting position it serves, both qualities and maximum-resolution
// mode: every table entry is written (no stale strips), every rectangle
// shows picture (none black as a whole) and has an outline.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "support/engine_access.h"

namespace dewarping {
namespace {

// Tells entries that were not written from those that were. An entry in 1/32 pixels for the widest
// input here, 1920, stays below 1920 * 32 = 61440, far under this value. Zero would not do,
// because the tile fill writes 0 for a pixel without a source.
constexpr std::int32_t kMarker = 0x7FFF0000;

struct E2eCase {
    int position;
    int view;
    int inputWidth, inputHeight, outputWidth, outputHeight;
};

// The order matters: cell k is checked against outlines[k] of the map state, so the rectangles
// must be listed in the order in which the layout numbers them. Thirds use integer division: for a
// width of 1280 each is 426 wide, three cover 1278 columns, and the last two columns are not
// checked. A view without a case gives an empty list, for which the test would check no rectangle.
std::vector<ViewRect> PerspectiveCells(int view, int w, int h) {
    switch (view) {
        case VIEW_QUAD:
            return {{0, 0, w / 2, h / 2},
                    {w / 2, 0, w / 2, h / 2},
                    {0, h / 2, w / 2, h / 2},
                    {w / 2, h / 2, w / 2, h / 2}};
        case VIEW_SINGLE_RECTANGLE:
            return {{0, 0, w, h}};
        case VIEW_360_3RECT:
            // The top left quarter is left out, as it is not one of the perspective rectangles.
            return {
                {w / 2, 0, w / 2, h / 2}, {0, h / 2, w / 2, h / 2}, {w / 2, h / 2, w / 2, h / 2}};
        case VIEW_360_8RECT: {
            std::vector<ViewRect> cells;
            for (int k = 0; k < 9; ++k) {
                // The centre of the 3 x 3 grid is skipped, so later cells move up by one: k = 5 at
                // 1280 x 960 is the rectangle at (852, 320) and gets list index 4.
                if (k != 4) cells.push_back({(k % 3) * (w / 3), (k / 3) * (h / 3), w / 3, h / 3});
            }
            return cells;
        }
        case VIEW_PANORAMA_2RECT:
            return {{0, h / 2, w / 2, h / 2}, {w / 2, h / 2, w / 2, h / 2}};
        case VIEW_PANORAMA_3RECT:
            return {{0, h / 2, w / 3, h / 2},
                    {w / 3, h / 2, w / 3, h / 2},
                    {2 * (w / 3), h / 2, w / 3, h / 2}};
    }
    return {};
}

class PerspectiveViewsEndToEnd : public ::testing::TestWithParam<E2eCase> {};

TEST_P(PerspectiveViewsEndToEnd, EveryRectangleRendersCompletely) {
    const E2eCase c = GetParam();
    // A uniform non-zero frame, so an output pixel sampled from it has a non-zero first byte
    // wherever the sample falls.
    std::vector<std::uint8_t> input(std::size_t(c.inputWidth) * c.inputHeight * 3, 200);
    std::vector<std::uint8_t> output(std::size_t(c.outputWidth) * c.outputHeight * 4);
    for (bool maxResolution : {false, true}) {
        for (int quality : {0, 1}) {
            CDewarping dw;
            dw.Initialize();
            if (maxResolution) dw.SetCameraMaxResolution(2560, 2048);
            ASSERT_EQ(dw.SetCameraPosition(static_cast<ePosition>(c.position)), RESULT_SUCCESS);
            dw.SetViewQuality(quality);
            // The 8- and 3-rectangle composites are reached through presets
            // by hosts; set the view directly here.
            DewarpEngine& e = *dewarping_test::EngineOf(dw);
            if (c.view == VIEW_360_8RECT || c.view == VIEW_PANORAMA_3RECT) {
                e.viewType = c.view;
                e.viewSet = true;
            } else {
                ASSERT_EQ(dw.SetViewType(static_cast<eView>(c.view)), RESULT_SUCCESS);
            }
            tagBuffer in = {input.data(), c.inputWidth, c.inputHeight, 3};
            tagBuffer out = {output.data(), c.outputWidth, c.outputHeight, 4};
            ASSERT_EQ(dw.SetInputParams(&in), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputParams(&out), RESULT_SUCCESS);
            // The marking has to come after the set calls and before Update, so that a marker
            // still present afterwards is an entry the build passed over. Clearing ready keeps the
            // marked tables from counting as finished.
            e.remap.ready = false;
            std::fill(e.remap.xTable.begin(), e.remap.xTable.end(), kMarker);
            std::fill(e.remap.yTable.begin(), e.remap.yTable.end(), kMarker);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);

            const std::string what = "position " + std::to_string(c.position) + " view " +
                                     std::to_string(c.view) + " quality " +
                                     std::to_string(quality) + (maxResolution ? " max-res" : "");
            const RemapTable& t = e.remap;
            const std::vector<ViewRect> cells =
                PerspectiveCells(c.view, c.outputWidth, c.outputHeight);
            // The two wall panoramas keep their outlines in a state of their own. The single
            // rectangle uses the composite state even in position 2, so the choice goes by view
            // and not by position.
            const PerspectiveMapState& maps =
                (c.view == VIEW_PANORAMA_2RECT || c.view == VIEW_PANORAMA_3RECT)
                    ? e.wallState.mapState
                    : e.compositeState.mapState;
            for (std::size_t k = 0; k < cells.size(); ++k) {
                const ViewRect& r = cells[k];
                long stale = 0, lit = 0;
                for (int y = r.y; y < r.y + r.height; ++y) {
                    for (int x = r.x; x < r.x + r.width; ++x) {
                        // One index serves both the table and the 4-byte output pixels, which
                        // holds only while the table is as wide as the output.
                        const std::size_t i = std::size_t(y) * t.width + x;
                        // One marked coordinate is enough to count the pixel, since an entry is
                        // usable only as a pair.
                        stale += t.xTable[i] == kMarker || t.yTable[i] == kMarker;
                        lit += output[i * 4] != 0;
                    }
                }
                const double share = double(lit) / (double(r.width) * r.height);
                EXPECT_EQ(stale, 0) << what << " cell " << k;
                // Half and not all, because part of a rectangle may look past the input picture. A
                // 640 x 480 cell needs at least 153601 of its 307200 pixels lit.
                EXPECT_GT(share, 0.5) << what << " cell " << k;
                EXPECT_FALSE(maps.outlines[k].x.empty()) << what << " cell " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PerspectiveViewsEndToEnd, ::testing::ValuesIn([] {
        std::vector<E2eCase> cases;
        const int sizes[][4] = {{1280, 960, 1280, 960},
                                {1280, 960, 640, 480},
                                {640, 480, 640, 480},
                                {1920, 1080, 1920, 1080},
                                {1280, 720, 1280, 720}};
        // Each size gives 2 * 4 + 3 = 11 cases, 55 in total, and each case runs four times for the
        // two qualities with and without maximum resolution.
        for (const auto& s : sizes) {
            for (int position : {0, 1}) {
                for (int view :
                     {VIEW_QUAD, VIEW_SINGLE_RECTANGLE, VIEW_360_3RECT, VIEW_360_8RECT}) {
                    cases.push_back({position, view, s[0], s[1], s[2], s[3]});
                }
            }
            for (int view : {VIEW_SINGLE_RECTANGLE, VIEW_PANORAMA_2RECT, VIEW_PANORAMA_3RECT}) {
                cases.push_back({2, view, s[0], s[1], s[2], s[3]});
            }
        }
        return cases;
    }()));

}  // namespace
}  // namespace dewarping
