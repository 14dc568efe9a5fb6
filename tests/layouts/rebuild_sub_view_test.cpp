/*
 * Checks that rebuilding one sub-view rewrites that cell of the remap table and nothing else. A
 * fixture fills the table with a marker value, RebuildSubView runs on it, and the entries that no
 * longer hold the marker give the rectangle that was written. The parameterised cases compare this
 * rectangle and the return value for various mountings, views and indices. A separate test
 * rebuilds a cell twice with different cameras and compares the table before and after. The view
 * state is shared between successive calls, so its rectangles reflect the latest one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "layouts/layout_steps.h"
#include "remap/remap_table.h"

namespace dewarping {
namespace {

// Must lie outside what a rebuild can store, or written entries would be missed. The largest
// subpixel coordinate for a 1280 wide input is below 1280 * 32 = 40960, far under this value.
constexpr std::int32_t kMarker = 0x5A5A5A5A;

// The vectors are allocated at full capacity, while width and height set the row length used for
// indexing. All cameras start out equal, so a test that cares which one is used has to change it.
struct Fixture {
    RemapTable table;
    CompositeViewState state;
    Fixture(int w, int h, int position) {
        table.xTable.assign(kTableCapacity, kMarker);
        table.yTable.assign(kTableCapacity, kMarker);
        table.width = w;
        table.height = h;
        state.position = position;
        for (tagPTZ_VALUE& c : state.cameras) c = {0.25, 0.5, 1.0, 0, 0};
    }
    // Rectangle of entries that differ from the marker; empty when none.
    ViewRect Written() const {
        // The minimums start past the far edge and the maximums at -1, so the first written entry
        // sets all four.
        int x0 = table.width, y0 = table.height, x1 = -1, y1 = -1;
        long count = 0;
        for (int r = 0; r < table.height; ++r)
            for (int c = 0; c < table.width; ++c) {
                // Only the x table is examined; y values do not affect the result.
                if (table.xTable[std::size_t(r) * table.width + c] == kMarker) continue;
                ++count;
                x0 = std::min(x0, c);
                y0 = std::min(y0, r);
                x1 = std::max(x1, c);
                y1 = std::max(y1, r);
            }
        if (count == 0) return {};
        const ViewRect box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        // Written entries fill their bounding box exactly.
        EXPECT_EQ(count, long(box.width) * box.height);
        return box;
    }
};

// An empty rectangle can go with either result: true when the mounting and view have no sub-views
// to build, false when the index is beyond the view's last sub-view.
struct RebuildCase {
    int position, viewType, subView;
    ViewRect expected;  // width 0: nothing built
    bool result;
};

class RebuildSubViewTest : public ::testing::TestWithParam<RebuildCase> {};

// 1280 x 960 output and table, 1280 x 960 input.
TEST_P(RebuildSubViewTest, RewritesOnlyItsRectangle) {
    const RebuildCase c = GetParam();
    Fixture f(1280, 960, c.position);
    EXPECT_EQ(RebuildSubView(f.state, dewarping::Filter::kBilinear, c.subView, false, 1.0f,
                             c.viewType, 1280, 960, 1280, 960, f.table),
              c.result);
    const ViewRect w = f.Written();
    EXPECT_EQ(w.x, c.expected.x);
    EXPECT_EQ(w.y, c.expected.y);
    EXPECT_EQ(w.width, c.expected.width);
    EXPECT_EQ(w.height, c.expected.height);
    // Rebuilding a single cell does not mark the table ready, even when it succeeds.
    EXPECT_FALSE(f.table.ready);
    // The quadrants are set whatever the outcome.
    EXPECT_EQ(f.state.quadRects[3].x, 640);
    EXPECT_EQ(f.state.quadRects[3].y, 480);
    EXPECT_EQ(f.state.quadRects[2].width, 640);
    if (c.expected.width > 0) {
        // The outline is stored under the sub-view's own index, not under its place in the grid.
        EXPECT_FALSE(f.state.mapState.outlines[c.subView].x.empty());
    }
}

// Indices skip the overview cell. In the 8-rectangle view, with cells of 426 x 320, the centre is
// skipped, so index 4 lands at the right of the middle row, x = 852. In the 3-rectangle view the
// overview takes the top left, so index 0 starts at x = 640.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RebuildSubViewTest,
    ::testing::Values(RebuildCase{0, VIEW_QUAD, 0, {0, 0, 640, 480}, true},
                      RebuildCase{1, VIEW_QUAD, 3, {640, 480, 640, 480}, true},
                      RebuildCase{0, VIEW_QUAD, 4, {}, false},
                      RebuildCase{0, VIEW_SINGLE_RECTANGLE, 0, {0, 0, 1280, 960}, true},
                      RebuildCase{2, VIEW_SINGLE_RECTANGLE, 0, {0, 0, 1280, 960}, true},
                      RebuildCase{2, VIEW_SINGLE_RECTANGLE, 1, {}, false},
                      RebuildCase{0, VIEW_360_3RECT, 0, {640, 0, 640, 480}, true},
                      RebuildCase{1, VIEW_360_3RECT, 2, {640, 480, 640, 480}, true},
                      RebuildCase{0, VIEW_360_3RECT, 3, {}, false},
                      RebuildCase{0, VIEW_360_8RECT, 0, {0, 0, 426, 320}, true},
                      RebuildCase{0, VIEW_360_8RECT, 4, {852, 320, 426, 320}, true},
                      RebuildCase{1, VIEW_360_8RECT, 7, {852, 640, 426, 320}, true},
                      RebuildCase{0, VIEW_360_8RECT, 8, {}, false},
                      RebuildCase{0, VIEW_PANORAMA_2RECT, 0, {}, true},
                      RebuildCase{2, VIEW_QUAD, 0, {}, true},
                      RebuildCase{3, VIEW_QUAD, 0, {}, true}));

TEST(RebuildSubView, UsesTheSubViewsCameraAndKeepsOtherCells) {
    Fixture f(1280, 960, 0);
    RebuildSubView(f.state, dewarping::Filter::kBilinear, 1, false, 1.0f, VIEW_QUAD, 1280, 960,
                   1280, 960, f.table);
    const std::vector<std::int32_t> before = f.table.xTable;
    f.state.cameras[1] = {0.6, 0.9, 2.0, 0, 0};
    // Camera 0 changes as well, but its cell is not rebuilt and so must keep its old entries.
    f.state.cameras[0] = {0.1, 0.1, 1.0, 0, 0};  // not rebuilt
    RebuildSubView(f.state, dewarping::Filter::kBilinear, 1, false, 1.0f, VIEW_QUAD, 1280, 960,
                   1280, 960, f.table);
    long changed = 0;
    for (int r = 0; r < 960; ++r) {
        for (int c = 0; c < 1280; ++c) {
            const std::size_t i = std::size_t(r) * 1280 + c;
            // Sub-view 1 of the quad is the top right quadrant.
            const bool inCell = c >= 640 && r < 480;
            if (!inCell) {
                ASSERT_EQ(f.table.xTable[i], before[i]);
            }
            changed += inCell && f.table.xTable[i] != before[i];
        }
    }
    // More than half of the cell, 153600 entries, has to change. Not all are required to, since
    // two cameras may give some entries the same x.
    EXPECT_GT(changed, 640 * 480 / 2);
    // The 8-cell rebuild keeps its rectangle in quadRects[0].
    RebuildSubView(f.state, dewarping::Filter::kBilinear, 5, false, 1.0f, VIEW_360_8RECT, 1280, 960,
                   1280, 960, f.table);
    // Index 5 is the first cell of the bottom row, y = 2 * 320. It replaces the top left quadrant
    // stored there by the earlier quad rebuilds.
    EXPECT_EQ(f.state.quadRects[0].x, 0);
    EXPECT_EQ(f.state.quadRects[0].y, 640);
    EXPECT_EQ(f.state.quadRects[0].width, 426);
}

}  // namespace
}  // namespace dewarping
