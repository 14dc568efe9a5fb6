// The cell lists the layout steps build from: positions, sizes, contents,
// cameras and sub-view numbers in build order.
#include "layouts/layout_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CellContent = dewarping::CellKind;
using dewarping::LayoutCells;

// x, y, w, h, content, camera, sub-view; content 'P' perspective, 'O'
// overview, 'S' wall strip.
struct Cell {
    int x, y, w, h;
    char content;
    int camera, subView;
};

// Copies the first count entries only and keeps their order, so a comparison of two flattened
// lists also checks the build order.
std::vector<Cell> Flatten(const LayoutCells& list) {
    std::vector<Cell> out;
    for (int k = 0; k < list.count; ++k) {
        const auto& c = list.cells[k];
        // 'S' is the fallback: a content that is neither perspective nor overview ends up as a
        // wall strip here.
        const char content = c.content == CellContent::kPerspective ? 'P'
                             : c.content == CellContent::kOverview  ? 'O'
                                                                    : 'S';
        out.push_back(
            {c.rect.x, c.rect.y, c.rect.width, c.rect.height, content, c.camera, c.subView});
    }
    return out;
}

// Turns a list into text so that a failed comparison prints both lists in full and Cell needs no
// equality operator. The first quad cell becomes "(0,0 640x480 P cam 0 sub 0) "; an empty list
// gives an empty string.
std::string Describe(const std::vector<Cell>& cells) {
    std::string s;
    for (const Cell& c : cells) {
        s += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) +
             "x" + std::to_string(c.h) + " " + c.content + " cam " + std::to_string(c.camera) +
             " sub " + std::to_string(c.subView) + ") ";
    }
    return s;
}

struct LayoutCase {
    const char* name;
    bool wallComposite;  // WallCompositeCells instead of CompositeLayoutCells
    // position is used only when wallComposite is false; WallCompositeCells takes no mounting.
    int position, view, width, height;
    std::vector<Cell> want;
};

class CellLists : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CellLists, InBuildOrder) {
    const LayoutCase& c = GetParam();
    const LayoutCells list =
        c.wallComposite ? dewarping::WallCompositeCells(c.view, c.width, c.height)
                        : dewarping::CompositeLayoutCells(c.position, c.view, c.width, c.height);
    // The instances are numbered, not named, so the case name is added to the message to tell
    // which entry failed.
    EXPECT_EQ(Describe(Flatten(list)), Describe(c.want)) << c.name;
}

// Sizes are divided with the remainder dropped: 641 / 2 = 320 leaves column 640 uncovered, and
// 1280 / 3 = 426 puts columns at 0, 426 and 852 and leaves 1278 and 1279. Camera numbers run on
// across the composite views (0-3 quad, 4-6 with three cells, 7 single, 8-15 with eight), while
// sub-view numbers restart at 0 in each view. The overview and the strip have -1 for both and use
// up no number, so around the centre of the 3 x 3 grid sub-view 3 is followed by 4. Wall
// composites count their cameras from 0 separately.
const LayoutCase kCases[] = {
    {"quad 1280x960",
     false,
     POSITION_CEILING,
     VIEW_QUAD,
     1280,
     960,
     {{0, 0, 640, 480, 'P', 0, 0},
      {640, 0, 640, 480, 'P', 1, 1},
      {0, 480, 640, 480, 'P', 2, 2},
      {640, 480, 640, 480, 'P', 3, 3}}},
    {"floor quad, odd size",
     false,
     POSITION_FLOOR,
     VIEW_QUAD,
     641,
     481,
     {{0, 0, 320, 240, 'P', 0, 0},
      {320, 0, 320, 240, 'P', 1, 1},
      {0, 240, 320, 240, 'P', 2, 2},
      {320, 240, 320, 240, 'P', 3, 3}}},
    {"single rectangle",
     false,
     POSITION_CEILING,
     VIEW_SINGLE_RECTANGLE,
     1280,
     720,
     {{0, 0, 1280, 720, 'P', 7, 0}}},
    {"360 + 3",
     false,
     POSITION_CEILING,
     VIEW_360_3RECT,
     1280,
     960,
     {{0, 0, 640, 480, 'O', -1, -1},
      {640, 0, 640, 480, 'P', 4, 0},
      {0, 480, 640, 480, 'P', 5, 1},
      {640, 480, 640, 480, 'P', 6, 2}}},
    {"360 + 8 at 1280x720",
     false,
     POSITION_FLOOR,
     VIEW_360_8RECT,
     1280,
     720,
     {{0, 0, 426, 240, 'P', 8, 0},
      {426, 0, 426, 240, 'P', 9, 1},
      {852, 0, 426, 240, 'P', 10, 2},
      {0, 240, 426, 240, 'P', 11, 3},
      {426, 240, 426, 240, 'O', -1, -1},
      {852, 240, 426, 240, 'P', 12, 4},
      {0, 480, 426, 240, 'P', 13, 5},
      {426, 480, 426, 240, 'P', 14, 6},
      {852, 480, 426, 240, 'P', 15, 7}}},
    {"wall single rectangle",
     false,
     POSITION_WALL,
     VIEW_SINGLE_RECTANGLE,
     1280,
     960,
     {{0, 0, 1280, 960, 'P', 7, 0}}},
    {"360: nothing", false, POSITION_CEILING, VIEW_360, 1280, 960, {}},
    {"double panorama: not a composite",
     false,
     POSITION_CEILING,
     VIEW_DOUBLE_PANORAMA,
     1280,
     960,
     {}},
    {"wall 2rect on the ceiling: nothing",
     false,
     POSITION_CEILING,
     VIEW_PANORAMA_2RECT,
     1280,
     960,
     {}},
    {"wall quad: nothing", false, POSITION_WALL, VIEW_QUAD, 1280, 960, {}},
    {"wall 360 + 8: nothing", false, POSITION_WALL, VIEW_360_8RECT, 1280, 960, {}},
    {"unknown position", false, 3, VIEW_QUAD, 1280, 960, {}},
    {"unknown view", false, POSITION_CEILING, 9, 1280, 960, {}},
    {"panorama + 2 at 1280x720",
     true,
     POSITION_WALL,
     VIEW_PANORAMA_2RECT,
     1280,
     720,
     {{0, 0, 1280, 360, 'S', -1, -1},
      {0, 360, 640, 360, 'P', 0, 0},
      {640, 360, 640, 360, 'P', 1, 1}}},
    {"panorama + 3 at 1280x960",
     true,
     POSITION_WALL,
     VIEW_PANORAMA_3RECT,
     1280,
     960,
     {{0, 0, 1280, 480, 'S', -1, -1},
      {0, 480, 426, 480, 'P', 2, 0},
      {426, 480, 426, 480, 'P', 3, 1},
      {852, 480, 426, 480, 'P', 4, 2}}},
    {"wall composite of another view", true, POSITION_WALL, VIEW_SINGLE_PANORAMA, 1280, 960, {}},
};

INSTANTIATE_TEST_SUITE_P(Views, CellLists, ::testing::ValuesIn(kCases));

TEST(ClearUncovered, OnlyTheUncoveredEntries) {
    dewarping::RemapTable t;
    t.width = 5;
    t.height = 3;
    // The two fills differ from each other and from 0, so a cleared entry and a swap of the tables
    // are both visible.
    t.xTable.assign(15, 7);
    t.yTable.assign(15, 9);
    // The first rectangle covers columns 0-1 of rows 0-1, the second columns 2-3 of rows 1-2. They
    // meet side by side in row 1, which must keep columns 0 to 3 without a gap and clear only
    // column 4.
    const dewarping::ViewRect covered[] = {{0, 0, 2, 2}, {2, 1, 2, 2}};
    dewarping::ClearUncovered(t, 5, 3, covered, 2);
    const char* want[] = {"xx...", "xxxx.", "..xx."};  // x kept, . cleared
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            const bool kept = want[r][c] == 'x';
            EXPECT_EQ(t.xTable[r * 5 + c], kept ? 7 : 0) << c << "," << r;
            EXPECT_EQ(t.yTable[r * 5 + c], kept ? 9 : 0) << c << "," << r;
        }
    }
}

// The table holds 64 * 48 = 3072 entries. A height of 49 would need 3136, so one row too many is
// already refused, and so is a narrower output that would fit by count alone.
TEST(OutputFitsTable, StrideAndCapacity) {
    dewarping::RemapTable t;
    t.width = 64;
    t.height = 48;
    t.xTable.assign(64 * 48, 0);
    t.yTable.assign(64 * 48, 0);
    EXPECT_TRUE(dewarping::OutputFitsTable(t, 64, 48));
    EXPECT_FALSE(dewarping::OutputFitsTable(t, 32, 48));  // width is the stride
    EXPECT_FALSE(dewarping::OutputFitsTable(t, 64, 49));
    // Only yTable shrinks while xTable stays full, which shows that the size of each table counts.
    t.yTable.resize(10);
    EXPECT_FALSE(dewarping::OutputFitsTable(t, 64, 48));
}

}  // namespace
