// Overview map: the fixed-point stepping, checked against the closed forms
// column j -> ((j + 1) * stepx) >> 15, row i -> (i * stepy) >> 15, kept
// inside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "maps/panorama/panorama_maps.h"
#include "maps/panorama/table_fixture.h"

namespace {

using dewarping::EntryUnit;
using dewarping::ViewRect;
using dewarping_test::At;
using dewarping_test::Entry;
using dewarping_test::GarbageTable;
using dewarping_test::kGarbage;

struct OverviewCase {
    int inputWidth, inputHeight;
    ViewRect cell;
    int tableWidth, tableHeight;
    int columnFactor, rowFactor;  // exact downscale: column j -> f (j + 1), row i -> f i
};

class OverviewStepping : public ::testing::TestWithParam<OverviewCase> {};

TEST_P(OverviewStepping, ReadsEveryFthPixelAndKeepsTheLastColumnInside) {
    const OverviewCase& c = GetParam();
    for (auto encoding : {EntryUnit::kWholePixel, EntryUnit::kSubpixel}) {
        const int unit = encoding == EntryUnit::kWholePixel ? 1 : 32;
        auto table = GarbageTable(c.tableWidth, c.tableHeight);
        ASSERT_TRUE(
            dewarping::BuildOverviewMap(c.cell, c.inputWidth, c.inputHeight, table, encoding));
        for (int i = 0; i < c.cell.height; ++i) {
            for (int j = 0; j < c.cell.width; ++j) {
                // The stepping reaches column Win in the last column.
                const int sx = std::min(c.columnFactor * (j + 1), c.inputWidth - 1);
                const Entry want{sx * unit, c.rowFactor * i * unit};
                ASSERT_EQ(At(table, c.cell.x + j, c.cell.y + i), want)
                    << "cell pixel (" << j << ", " << i << ")";
            }
        }
        // Nothing outside the cell.
        for (int r = 0; r < c.tableHeight; ++r) {
            for (int col = 0; col < c.tableWidth; ++col) {
                const bool inCell = col >= c.cell.x && col < c.cell.x + c.cell.width &&
                                    r >= c.cell.y && r < c.cell.y + c.cell.height;
                if (!inCell) {
                    ASSERT_EQ(At(table, col, r), (Entry{kGarbage, kGarbage}));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, OverviewStepping,
                         ::testing::Values(
                             // stepx = stepy = 65536: column j -> 2j + 2 (j <= 318), row i -> 2i.
                             OverviewCase{640, 480, {0, 0, 320, 240}, 640, 480, 2, 2},
                             // The centre cell of a 1920 x 1080 3 x 3 grid: stepx = stepy = 98304.
                             OverviewCase{1920, 1080, {640, 360, 640, 360}, 1920, 1080, 3, 3},
                             // Same size: column j -> j + 1, the last column clamped to Win - 1.
                             OverviewCase{640, 480, {640, 0, 640, 480}, 1280, 960, 1, 1}));

TEST(OverviewMap, UpscalingKeepsInsideTheFrame) {
    // 640 x 480 into 1280 x 960: stepx = 16384, column j -> (j + 1) / 2.
    auto table = GarbageTable(1280, 960);
    dewarping::BuildOverviewMap({0, 0, 1280, 960}, 640, 480, table, EntryUnit::kWholePixel);
    EXPECT_EQ(At(table, 0, 0), (Entry{0, 0}));  // the stepping's own no-source pixel
    EXPECT_EQ(At(table, 1, 1), (Entry{1, 0}));
    EXPECT_EQ(At(table, 1278, 958), (Entry{639, 479}));
    EXPECT_EQ(At(table, 1279, 959), (Entry{639, 479}));  // column 640 brought inside
}

TEST(OverviewMap, InexactStepTruncates) {
    // 1280 columns into 426: stepx = 1280 * 32768 / 426 = 98457 (3.0047
    // columns per output column), so the columns drift one ahead every ~213.
    auto table = GarbageTable(426, 1);
    dewarping::BuildOverviewMap({0, 0, 426, 1}, 1280, 720, table, EntryUnit::kWholePixel);
    const int columns[][2] = {{0, 3}, {1, 6}, {140, 423}, {141, 426}, {424, 1276}, {425, 1279}};
    for (const auto& c : columns) EXPECT_EQ(At(table, c[0], 0).x, c[1]) << c[0];
}

TEST(OverviewMap, EmptyRectangleWritesNothing) {
    auto table = GarbageTable(4, 4);
    EXPECT_FALSE(
        dewarping::BuildOverviewMap({0, 0, 0, 4}, 640, 480, table, EntryUnit::kWholePixel));
    EXPECT_FALSE(dewarping::BuildOverviewMap({0, 0, 4, -1}, 640, 480, table, EntryUnit::kSubpixel));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(At(table, c, r), (Entry{kGarbage, kGarbage}));
    }
}

}  // namespace
