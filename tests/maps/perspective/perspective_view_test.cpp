#include "maps/perspective/perspective_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "lens_oracle.h"
#include "maps/perspective/grid_step.h"
#include "remap/remap_table.h"
#include "support/layout_access.h"

namespace dewarping {
namespace {

using perspective_test::OracleView;

// Far larger than any real entry: even position 2048 in 1/32 pixel units is only 65536. It also
// differs from 0, which stands for no source.
constexpr std::int32_t kMarker = 0x5A5A5A5A;

RemapTable MakeTable(int width, int height) {
    RemapTable t;
    // The full capacity is filled whatever the width and height, so entries can be checked even
    // for a table declared 0 x 0.
    t.xTable.assign(kTableCapacity, kMarker);
    t.yTable.assign(kTableCapacity, kMarker);
    t.width = width;
    t.height = height;
    return t;
}

struct ViewCase {
    const char* name;
    int inputWidth, inputHeight;  // effective width
    int tableWidth, tableHeight;
    ViewRect rect;
    int position;
    double pan, tilt, zoom;
    unsigned quality;
    int viewType;
    float scale;   // != 1: stretched
    double bound;  // largest error allowed, input pixels
};

// Tally of one comparison between table and oracle. The entries of the rectangle fall into
// untouched ones, no-source ones and compared ones; only the last group feeds the error figures.
struct FillStats {
    double worst = 0;    // input pixels
    double over025 = 0;  // fraction of compared pixels off by more than 1/4 pixel
    double over050 = 0;  // ... by more than 1/2 pixel
    long compared = 0;
    long missing = 0;   // oracle well inside the frame, entry no-source
    long spurious = 0;  // oracle well outside, entry written
    long untouchedInside = 0;
    long touchedOutside = 0;
};

FillStats BuildAndCompare(const ViewCase& c, PerspectiveMapState& state, RemapTable& table) {
    const bool stretch = c.scale != 1.0f;
    const tagPTZ_VALUE camera = {c.pan, c.tilt, c.zoom, 0, 0};
    EXPECT_TRUE(BuildPerspectiveView(
        state, table, stretch, c.scale, c.inputWidth, c.inputHeight, c.rect.width, c.rect.height,
        camera, c.rect, c.position, dewarping_test::PerspectiveEncoding(c.viewType, c.quality), 0));
    const OracleView oracle = {c.inputWidth, c.inputHeight, c.rect.width, c.rect.height,
                               c.position,   c.pan,         c.tilt,       c.zoom};
    const bool subpixel = c.quality != 0 || c.viewType == VIEW_SINGLE_RECTANGLE;
    const double unit = subpixel ? 32.0 : 1.0;
    // Whole-pixel entries are floors of the position: compare cell centres.
    const double bias = subpixel ? 0.0 : 0.5;
    const int lastX = subpixel ? c.inputWidth - 2 : c.inputWidth - 1;
    const int lastY = subpixel ? c.inputHeight - 2 : c.inputHeight - 1;
    FillStats s;
    long over = 0, overHalf = 0;
    for (int r = 0; r < c.tableHeight; ++r) {
        for (int col = 0; col < c.tableWidth; ++col) {
            const std::size_t i = static_cast<std::size_t>(r) * c.tableWidth + col;
            const bool inside = col >= c.rect.x && col < c.rect.x + c.rect.width && r >= c.rect.y &&
                                r < c.rect.y + c.rect.height;
            const bool marker = table.xTable[i] == kMarker || table.yTable[i] == kMarker;
            if (!inside) {
                s.touchedOutside += !marker;
                continue;
            }
            if (marker) {
                ++s.untouchedInside;
                continue;
            }
            double ox, oy;
            oracle.Project(col - c.rect.x, r - c.rect.y, ox, oy);
            const bool wellInside = ox > 1 && ox < lastX - 1 && oy > 1 && oy < lastY - 1;
            const bool wellOutside = ox < -1 || ox > lastX + 2 || oy < -1 || oy > lastY + 2;
            const bool noSource = table.xTable[i] == 0 && table.yTable[i] == 0;
            if (noSource) {
                s.missing += wellInside;
                continue;
            }
            s.spurious += wellOutside;
            const double ex = table.xTable[i] / unit / (stretch ? c.scale : 1.0f) + bias;
            const double ey = table.yTable[i] / unit + bias;
            const double err = std::hypot(ex - ox, ey - oy);
            if (err > s.worst) s.worst = err;
            over += err > 0.25;
            overHalf += err > 0.5;
            ++s.compared;
        }
    }
    s.over025 = s.compared ? double(over) / s.compared : 0;
    s.over050 = s.compared ? double(overHalf) / s.compared : 0;
    return s;
}

class FillAccuracyTest : public ::testing::TestWithParam<ViewCase> {};

// Every pixel of the rectangle is written, nothing around it, and the entries
// follow the exact lens projection of each view pixel, computed here directly.
TEST_P(FillAccuracyTest, EntriesFollowTheExactProjection) {
    const ViewCase c = GetParam();
    RemapTable table = MakeTable(c.tableWidth, c.tableHeight);
    PerspectiveMapState state;
    const FillStats s = BuildAndCompare(c, state, table);
    std::printf("[ fill     ] %-26s worst %.3f px, %5.1f%% over 0.25, %5.1f%% over 0.5, %ld px\n",
                c.name, s.worst, 100 * s.over025, 100 * s.over050, s.compared);
    EXPECT_EQ(s.untouchedInside, 0);
    EXPECT_EQ(s.touchedOutside, 0);
    EXPECT_EQ(s.missing, 0);
    EXPECT_EQ(s.spurious, 0);
    EXPECT_GT(s.compared, 0);
    // Between its exact corner nodes a tile's homography bends less than the
    // lens does: the miss peaks mid-tile and grows with g^2 W / RW^2 (about
    // 1 px for 640-wide views of a 1280-wide input near the rim, 20 tiles
    // across; 10 tiles across, as 300 x 225 gets, four times that share).
    // Whole-pixel entries add up to 0.71 px of flooring, scaled ones half a
    // real pixel of rounding.
    EXPECT_LT(s.worst, c.bound);
}

// clang-format off
// name, effective input width x height, table size, rect, position, pan, tilt,
// zoom, quality, view type, scale factor, largest error allowed (input pixels)
const ViewCase kFillViews[] = {
    {"ceiling_320x240_centre",   640,  480,  640,  480, {320, 0, 320, 240},     0, 0,   0,   1,   1, VIEW_QUAD,             1.0f, 0.3},
    {"ceiling_640x480_tilted",   1280, 960,  1280, 960, {640, 480, 640, 480},   0, 0.3, 0.8, 1,   1, VIEW_QUAD,             1.0f, 1.0},
    {"ceiling_zoom3",            1280, 960,  1280, 960, {0, 0, 640, 480},       0, 0.7, 0.5, 3,   1, VIEW_QUAD,             1.0f, 0.2},
    {"floor_rim",                1280, 960,  1280, 960, {0, 480, 640, 480},     1, 0.1, 0.0, 1,   1, VIEW_QUAD,             1.0f, 1.25},
    {"wall_side",                1280, 960,  1280, 960, {0, 480, 640, 480},     2, 0.1, 0.8, 1.5, 1, VIEW_PANORAMA_2RECT,   1.0f, 1.0},
    {"single_1280x720_partial",  1280, 720,  1280, 720, {0, 0, 1280, 720},      0, 0.2, 0.6, 1,   0, VIEW_SINGLE_RECTANGLE, 1.0f, 1.0},
    {"quad_640x360_partial_row", 1280, 720,  1280, 720, {640, 360, 640, 360},   0, 0.6, 0.9, 1,   1, VIEW_QUAD,             1.0f, 1.1},
    {"cell_213x160_enlarged",    640,  480,  640,  480, {213, 320, 213, 160},   0, 0.4, 0.7, 1,   1, VIEW_360_8RECT,        1.0f, 0.3},
    {"cell_426x320_enlarged",    1280, 960,  1280, 960, {852, 320, 426, 320},   1, 0.8, 0.4, 1,   1, VIEW_360_8RECT,        1.0f, 0.5},
    {"wall_426x480_enlarged",    1280, 960,  1280, 960, {426, 480, 426, 480},   2, 0.5, 0.5, 1,   1, VIEW_PANORAMA_3RECT,   1.0f, 0.5},
    {"whole_pixel_quad",         1280, 960,  1280, 960, {640, 0, 640, 480},     0, 0.1, 0.5, 1,   0, VIEW_QUAD,             1.0f, 1.75},
    {"scaled_maxres_600x480",    1200, 960,  1280, 960, {0, 0, 600, 480},       0, 0.5, 0.5, 1,   1, VIEW_QUAD,             1280.0f / 1200.0f, 1.25},
    {"scaled_whole_pixel",       1200, 960,  1280, 960, {640, 480, 640, 480},   0, 0.9, 1.0, 1,   0, VIEW_QUAD,             1280.0f / 1200.0f, 2.25},
    // 10 x 8 tiles of 30 px (the rule's step; partial last row).
    {"view_300x225_coarse",      640,  480,  640,  480, {300, 200, 300, 225},   0, 0.2, 0.6, 1,   1, VIEW_QUAD,             1.0f, 2.0},
    {"wall_single_1280x960",     1280, 960,  1280, 960, {0, 0, 1280, 960},      2, 0.3, 0.4, 1.2, 0, VIEW_SINGLE_RECTANGLE, 1.0f, 1.0},
    // 16 x 12 tiles of 128 px over a 2048-wide input: the coarsest common grid.
    {"single_2048x1536",         2048, 1536, 2048, 1536, {0, 0, 2048, 1536},    0, 0.1, 0.9, 1,   1, VIEW_SINGLE_RECTANGLE, 1.0f, 4.0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Views, FillAccuracyTest, ::testing::ValuesIn(kFillViews),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                             // The names in the table already use only letters, digits and
                             // underscores, so they need no conversion.
                             return std::string(info.param.name);
                         });

TEST(BuildPerspectiveView, EveryTileCornerGetsItsNodeRounded) {
    RemapTable table = MakeTable(640, 480);
    PerspectiveMapState state;
    const unsigned quality = 1;
    const ViewRect rect = {320, 240, 320, 240};
    const tagPTZ_VALUE camera = {0.3, 0.6, 1.2, 0, 0};
    ASSERT_TRUE(BuildPerspectiveView(state, table, false, 1.0f, 640, 480, 320, 240, camera, rect, 0,
                                     dewarping_test::PerspectiveEncoding(VIEW_QUAD, quality), 2));
    // The outline holds nodes of the border; the corner node (0, 0) is its
    // first point and a tile corner.
    const SubViewOutline& o = state.outlines[2];
    ASSERT_EQ(o.x.size(), 71u);
    const std::int32_t ex = table.xTable[240 * 640 + 320];
    const std::int32_t ey = table.yTable[240 * 640 + 320];
    EXPECT_NEAR(ex, o.x[0] * 32, 0.5 + 1e-3);
    EXPECT_NEAR(ey, o.y[0] * 32, 0.5 + 1e-3);
    // Top row nodes j * 16 are tile corners too.
    for (int j = 0; j < 20; ++j) {
        const std::size_t i = 240 * 640 + 320 + j * 16;
        EXPECT_NEAR(table.xTable[i], o.x[j] * 32, 0.5 + 1e-3) << j;
        EXPECT_NEAR(table.yTable[i], o.y[j] * 32, 0.5 + 1e-3) << j;
    }
}

TEST(BuildPerspectiveView, OutlineRingsTheViewClockwise) {
    struct Case {
        int rw, rh;
        std::size_t points;
    } cases[] = {{320, 240, 71}, {640, 360, 2 * (20 + 12) + 1}, {213, 160, 2 * (27 + 20) + 1}};
    for (const Case& c : cases) {
        RemapTable table = MakeTable(1280, 960);
        PerspectiveMapState state;
        const unsigned quality = 1;
        const tagPTZ_VALUE camera = {0.2, 0.5, 1, 0, 0};
        ASSERT_TRUE(BuildPerspectiveView(
            state, table, false, 1.0f, 1280, 960, c.rw, c.rh, camera, {0, 0, c.rw, c.rh}, 0,
            dewarping_test::PerspectiveEncoding(VIEW_QUAD, quality), 1));
        const SubViewOutline& o = state.outlines[1];
        ASSERT_EQ(o.x.size(), c.points) << c.rw;
        ASSERT_EQ(o.y.size(), c.points);
        EXPECT_EQ(o.x.front(), o.x.back());
        EXPECT_EQ(o.y.front(), o.y.back());
        // The corners are the view's corners (right and bottom edge nodes sit
        // one past the last pixel, as the tiles' far corners do).
        const OracleView oracle = {1280, 960, c.rw, c.rh, 0, 0.2, 0.5, 1};
        const GridShape s = ChooseGrid(c.rw, c.rh);
        const std::size_t corner[4] = {0, std::size_t(s.tilesAcross),
                                       std::size_t(s.tilesAcross + s.tilesDown),
                                       std::size_t(2 * s.tilesAcross + s.tilesDown)};
        const double cx[4] = {0, double(c.rw), double(c.rw), 0};
        const double cy[4] = {0, 0, double(c.rh), double(c.rh)};
        for (int k = 0; k < 4; ++k) {
            double x, y;
            oracle.Project(cx[k], cy[k], x, y);
            EXPECT_NEAR(o.x[corner[k]], x, 0.01) << c.rw << " corner " << k;
            EXPECT_NEAR(o.y[corner[k]], y, 0.01) << c.rw << " corner " << k;
        }
        // Clockwise as seen on screen: the signed area in view orientation.
        double area = 0;
        for (std::size_t k = 0; k + 1 < o.x.size(); ++k)
            area += o.x[k] * o.y[k + 1] - o.x[k + 1] * o.y[k];
        EXPECT_GT(area, 0);  // y down: positive means clockwise on screen
    }
}

TEST(BuildPerspectiveView, UnusableCameraGivesBlackAndNoOutline) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const tagPTZ_VALUE cameras[] = {
        {0, 0, 0, 0, 0},      {0, 0, -1, 0, 0},    {0, 0, nan, 0, 0},
        {0, 0, inf, 0, 0},    {nan, 0, 1, 0, 0},   {0, inf, 1, 0, 0},
        {0, 0, 1e-320, 0, 0}, {1e308, 0, 1, 0, 0}, {-1e308, 0, 1, 0, 0}};
    for (const tagPTZ_VALUE& camera : cameras) {
        RemapTable table = MakeTable(640, 480);
        PerspectiveMapState state;
        const unsigned quality = 1;
        state.outlines[0].x = {1, 2};
        state.outlines[0].y = {1, 2};
        const ViewRect rect = {320, 0, 320, 240};
        EXPECT_FALSE(
            BuildPerspectiveView(state, table, false, 1.0f, 640, 480, 320, 240, camera, rect, 0,
                                 dewarping_test::PerspectiveEncoding(VIEW_QUAD, quality), 0));
        EXPECT_TRUE(state.outlines[0].x.empty());
        for (int r = 0; r < 480; ++r)
            for (int c = 0; c < 640; ++c) {
                const std::size_t i = std::size_t(r) * 640 + c;
                const bool inside = c >= 320 && r < 240;
                ASSERT_EQ(table.xTable[i], inside ? 0 : kMarker) << camera.zoom;
                ASSERT_EQ(table.yTable[i], inside ? 0 : kMarker);
            }
    }
}

TEST(BuildPerspectiveView, RefusesWhatDoesNotFitTheTable) {
    const tagPTZ_VALUE camera = {0, 0, 1, 0, 0};
    struct Case {
        int tableWidth, tableHeight;
        ViewRect rect;
    } cases[] = {{640, 480, {400, 0, 320, 240}},
                 {640, 480, {0, 300, 320, 240}},
                 {640, 480, {-1, 0, 320, 240}},
                 {0, 0, {0, 0, 320, 240}},
                 {640, 480, {0, -5, 320, 240}}};
    for (const Case& c : cases) {
        RemapTable table = MakeTable(c.tableWidth, c.tableHeight);
        PerspectiveMapState state;
        EXPECT_FALSE(BuildPerspectiveView(state, table, false, 1.0f, 640, 480, 320, 240, camera,
                                          c.rect, 0,
                                          dewarping_test::PerspectiveEncoding(VIEW_QUAD, 0u), 0));
        for (std::size_t i = 0; i < 640 * 480; ++i) ASSERT_EQ(table.xTable[i], kMarker);
    }
    RemapTable unallocated;
    unallocated.width = 640;
    unallocated.height = 480;
    PerspectiveMapState state;
    EXPECT_FALSE(BuildPerspectiveView(state, unallocated, false, 1.0f, 640, 480, 320, 240, camera,
                                      {0, 0, 320, 240}, 0,
                                      dewarping_test::PerspectiveEncoding(VIEW_QUAD, 0u), 0));
}

TEST(BuildPerspectiveView, EmptyRectangleAndBadPosition) {
    const tagPTZ_VALUE camera = {0, 0, 1, 0, 0};
    RemapTable table = MakeTable(640, 480);
    PerspectiveMapState state;
    state.outlines[3].x = {5};
    state.outlines[3].y = {6};
    EXPECT_FALSE(BuildPerspectiveView(state, table, false, 1.0f, 640, 480, 0, 240, camera,
                                      {0, 0, 0, 240}, 0,
                                      dewarping_test::PerspectiveEncoding(VIEW_QUAD, 0u), 3));
    EXPECT_EQ(state.outlines[3].x.size(), 1u);  // kept
    EXPECT_FALSE(BuildPerspectiveView(state, table, false, 1.0f, 640, 480, 320, 240, camera,
                                      {0, 0, 320, 240}, 3,
                                      dewarping_test::PerspectiveEncoding(VIEW_QUAD, 0u), 3));
    EXPECT_TRUE(state.outlines[3].x.empty());
    for (std::size_t i = 0; i < 640 * 480; ++i) ASSERT_EQ(table.xTable[i], kMarker);
}

TEST(BuildPerspectiveView, EncodingFollowsQualityAndViewType) {
    struct Case {
        unsigned quality;
        int viewType;
        bool subpixel;
    } cases[] = {{1, VIEW_QUAD, true},
                 {0, VIEW_QUAD, false},
                 {0, VIEW_SINGLE_RECTANGLE, true},
                 {0, VIEW_PANORAMA_2RECT, false},
                 {2, VIEW_360_8RECT, true}};
    const tagPTZ_VALUE camera = {0, 0, 1, 0, 0};
    for (const Case& c : cases) {
        RemapTable table = MakeTable(640, 480);
        PerspectiveMapState state;
        const unsigned quality = c.quality;
        BuildPerspectiveView(state, table, false, 1.0f, 640, 480, 320, 240, camera,
                             {0, 0, 320, 240}, 0,
                             dewarping_test::PerspectiveEncoding(c.viewType, quality), 0);
        // The view centre sees the circle centre (320, 240).
        const std::size_t i = 120 * 640 + 160;
        EXPECT_EQ(table.xTable[i], c.subpixel ? 320 * 32 : 320) << c.viewType;
        EXPECT_EQ(table.yTable[i], c.subpixel ? 240 * 32 : 240) << c.viewType;
    }
}

// Pixels near the fisheye centre of a ceiling view looking straight down.
TEST(BuildPerspectiveView, OutputDoesNotDependOnRepeatedBuilds) {
    const tagPTZ_VALUE camera = {0.3, 0.5, 1, 0, 0};
    RemapTable a = MakeTable(640, 480), b = MakeTable(640, 480);
    PerspectiveMapState state;
    const unsigned quality = 1;
    BuildPerspectiveView(state, a, false, 1.0f, 640, 480, 640, 480, camera, {0, 0, 640, 480}, 0,
                         dewarping_test::PerspectiveEncoding(VIEW_SINGLE_RECTANGLE, quality), 0);
    // b first holds another view, then the same one: stale entries vanish.
    BuildPerspectiveView(state, b, false, 1.0f, 640, 480, 640, 480, {0.9, 0.1, 2, 0, 0},
                         {0, 0, 640, 480}, 0,
                         dewarping_test::PerspectiveEncoding(VIEW_SINGLE_RECTANGLE, quality), 0);
    BuildPerspectiveView(state, b, false, 1.0f, 640, 480, 640, 480, camera, {0, 0, 640, 480}, 0,
                         dewarping_test::PerspectiveEncoding(VIEW_SINGLE_RECTANGLE, quality), 0);
    EXPECT_EQ(a.xTable, b.xTable);
    EXPECT_EQ(a.yTable, b.yTable);
}

}  // namespace
}  // namespace dewarping

namespace dewarping {
namespace {

// The entries never depend on how the tile rows were split over threads.
TEST(BuildPerspectiveView, SameEntriesForEveryProcessorCount) {
    const tagPTZ_VALUE camera = {0.4, 0.7, 1.1, 0, 0};
    std::vector<std::int32_t> reference;
    for (int processors : {1, 2, 3, 7, 12, 15, 40}) {
        RemapTable table = MakeTable(1920, 1080);
        PerspectiveMapState state;
        const unsigned quality = 1;
        BandOptions bands;
        bands.processors = processors;
        ASSERT_TRUE(BuildPerspectiveView(
            state, table, false, 1.0f, 1920, 1080, 640, 360, camera, {640, 720, 640, 360}, 0,
            dewarping_test::PerspectiveEncoding(VIEW_360_8RECT, quality), 6, bands));
        if (reference.empty()) {
            reference = table.xTable;
        } else {
            EXPECT_EQ(table.xTable, reference) << processors;
        }
    }
}

// Cells built together write what they write one after another: the same
// entries (marker left where no cell is), the same outlines and the same
// count of successes, for any processor count. The cells mix sizes with
// partial tiles, a camera that cannot be projected (cleared, false), a cell
// outside the table (nothing written, false) and a sub-view named twice
// (the later cell's outline).
TEST(BuildPerspectiveViews, SameAsOneCellAtATime) {
    PerspectiveRect cells[6];
    cells[0] = {{0.4, 0.7, 1.1, 0, 0}, {0, 0, 640, 360}, 640, 360, 0};
    cells[1] = {{0.1, 0.5, 2.0, 0, 0}, {640, 0, 333, 250}, 333, 250, 1};
    cells[2] = {{0.9, 0.2, 0.0, 0, 0}, {0, 400, 300, 200}, 300, 200, 2};  // zoom 0
    cells[3] = {{0.6, 0.6, 1.0, 0, 0}, {1800, 900, 300, 300}, 300, 300, 3};  // off the table
    cells[4] = {{0.3, 0.9, 1.5, 0, 0}, {1000, 500, 450, 97}, 450, 97, 4};
    cells[5] = {{0.7, 0.4, 1.2, 0, 0}, {1000, 700, 210, 300}, 210, 300, 1};  // sub-view 1 again
    const EntryUnit unit = dewarping_test::PerspectiveEncoding(VIEW_360_8RECT, 1);

    RemapTable alone = MakeTable(1920, 1080);
    PerspectiveMapState aloneState;
    int aloneBuilt = 0;
    for (const PerspectiveRect& c : cells) {
        aloneBuilt += BuildPerspectiveView(aloneState, alone, false, 1.0f, 1920, 1080, c.viewWidth,
                                           c.viewHeight, c.camera, c.rect, POSITION_CEILING, unit,
                                           c.subView)
                          ? 1
                          : 0;
    }
    EXPECT_EQ(aloneBuilt, 4);
    for (int processors : {1, 3, 15}) {
        RemapTable together = MakeTable(1920, 1080);
        PerspectiveMapState state;
        BandOptions bands;
        bands.processors = processors;
        EXPECT_EQ(BuildPerspectiveViews(state, together, false, 1.0f, 1920, 1080, cells, 6,
                                        POSITION_CEILING, unit, bands),
                  aloneBuilt);
        EXPECT_EQ(together.xTable, alone.xTable) << processors;
        EXPECT_EQ(together.yTable, alone.yTable) << processors;
        for (int k = 0; k < kMaxSubViews; ++k) {
            EXPECT_EQ(state.outlines[k].x, aloneState.outlines[k].x) << processors << " " << k;
            EXPECT_EQ(state.outlines[k].y, aloneState.outlines[k].y) << processors << " " << k;
        }
    }
}

// A failed thread start leaves its rows to the calling thread.
TEST(BuildPerspectiveView, FailedThreadStartStillFillsEverything) {
    const tagPTZ_VALUE camera = {0.4, 0.7, 1.1, 0, 0};
    RemapTable a = MakeTable(1280, 960), b = MakeTable(1280, 960);
    PerspectiveMapState state;
    const unsigned quality = 1;
    BandOptions one;
    one.processors = 1;
    BuildPerspectiveView(state, a, false, 1.0f, 1280, 960, 640, 480, camera, {0, 0, 640, 480}, 0,
                         dewarping_test::PerspectiveEncoding(VIEW_QUAD, quality), 0, one);
    BandOptions failing;
    failing.processors = 8;
    failing.beforeThreadStart = [](int k) {
        if (k == 2)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    BuildPerspectiveView(state, b, false, 1.0f, 1280, 960, 640, 480, camera, {0, 0, 640, 480}, 0,
                         dewarping_test::PerspectiveEncoding(VIEW_QUAD, quality), 0, failing);
    EXPECT_EQ(a.xTable, b.xTable);
    EXPECT_EQ(a.yTable, b.yTable);
}

}  // namespace
}  // namespace dewarping
