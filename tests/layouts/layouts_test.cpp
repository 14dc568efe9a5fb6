// The three layout steps: which maps they build with which variant, what they
// leave as no-source, the wall tilt clamp and the ready flag.
#include <gtest/gtest.h>

#include <cstddef>

#include "layouts/layout_steps.h"
#include "maps/panorama/panorama_maps.h"
#include "maps/panorama/table_fixture.h"

namespace {

using dewarping::CompositeViewState;
using dewarping::Filter;
using dewarping::FisheyeCircle;
using dewarping::PanoramaState;
using dewarping::RemapTable;
using dewarping::ViewRect;
using dewarping::WallCompositeState;
using dewarping_test::At;
using dewarping_test::Entry;
using dewarping_test::GarbageTable;
using dewarping_test::kGarbage;

// A pair of zeros means no source, in whole-pixel and in subpixel tables alike.
constexpr Entry kNoSource{0, 0};
// What GarbageTable fills in beforehand; an entry that still holds it was not written by the step
// under test.
constexpr Entry kUntouched{kGarbage, kGarbage};

// Counts the entries in which both coordinates match, over width * height entries in row order.
// The tests use it in two ways: a count of 0 for kUntouched proves full coverage, and a count of
// width * height proves that nothing was written.
int CountEqual(const RemapTable& t, Entry e) {
    int n = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(t.width) * t.height; ++i) {
        n += t.xTable[i] == e.x && t.yTable[i] == e.y;
    }
    return n;
}

// The position goes into the state as well as to the camera reset, so the two cannot disagree.
CompositeViewState Composite(int position) {
    CompositeViewState s;
    s.position = position;

    dewarping::ResetCompositeCameras(s, position);
    return s;
}

// The circle is filled in before the cameras are reset, and the tests then overwrite single tilts
// or pans of the returned state.
WallCompositeState Wall(FisheyeCircle circle) {
    WallCompositeState s;
    s.position = POSITION_WALL;

    s.circle = circle;
    dewarping::ResetWallCameras(s);
    return s;
}

// Uses the table's own size as the output size, so a complete build has to write every entry.
// Stretching is off, with a factor of 1. The step may change s, which is why it is passed by
// reference and inspected afterwards.
void BuildComposite(CompositeViewState& s, int quality, RemapTable& t, int view, int in_w,
                    int in_h) {
    dewarping::BuildCompositeLayout(s, dewarping::FilterForQuality(quality), t, false, 1.0f, view,
                                    in_w, in_w, in_h, t.width, t.height);
}

// A cell is 1280 / 3 = 426 columns wide, and three of them end at column 1277, leaving 1278 and
// 1279 to be cleared. The height divides evenly, 720 / 3 = 240, so no rows are left over.
TEST(CompositeLayout, EightRectClearsTheRemainderColumns) {
    auto s = Composite(POSITION_CEILING);
    auto t = GarbageTable(1280, 720);
    BuildComposite(s, 1, t, VIEW_360_8RECT, 1280, 720);
    EXPECT_TRUE(t.ready);
    EXPECT_EQ(CountEqual(t, kUntouched), 0);  // every entry of the output written
    for (int r = 0; r < 720; ++r) {
        ASSERT_EQ(At(t, 1278, r), kNoSource) << r;
        ASSERT_EQ(At(t, 1279, r), kNoSource) << r;
    }
    // The centre cell holds the overview (stepx = 1280 * 32768 / 426 = 98457).
    EXPECT_EQ(At(t, 426, 240), (Entry{3 * 32, 0}));
    // The last overview column reads 426 * 98457 / 32768 = 1279 after truncation. Rows start from
    // 0 instead of 1, so row 239 with a step of exactly 3 reads 717.
    EXPECT_EQ(At(t, 426 + 425, 240 + 239), (Entry{1279 * 32, 717 * 32}));
    // The working rectangle is left on the last cell.
    EXPECT_EQ(s.subViewRect.x, 852);
    EXPECT_EQ(s.subViewRect.y, 480);
    EXPECT_EQ(s.subViewRect.width, 426);
    EXPECT_EQ(s.subViewRect.height, 240);
}

// Halving truncates: 641 / 2 = 320 and 481 / 2 = 240, so the quadrants cover 640 x 480. Column 640
// and row 480 belong to no cell and must be cleared instead of keeping old entries.
TEST(CompositeLayout, OddSizeClearsTheLastColumnAndRow) {
    auto s = Composite(POSITION_FLOOR);
    auto t = GarbageTable(641, 481);
    BuildComposite(s, 0, t, VIEW_QUAD, 640, 480);
    EXPECT_TRUE(t.ready);
    EXPECT_EQ(CountEqual(t, kUntouched), 0);
    for (int r = 0; r < 481; ++r) ASSERT_EQ(At(t, 640, r), kNoSource) << r;
    for (int c = 0; c < 641; ++c) ASSERT_EQ(At(t, c, 480), kNoSource) << c;
}

TEST(CompositeLayout, OverviewEncodingFollowsTheQuality) {
    // 1280 x 960 into a 640 x 480 quarter: column j -> 2j + 2, row i -> 2i.
    for (int quality : {0, 1, 2}) {
        auto s = Composite(POSITION_CEILING);
        auto t = GarbageTable(1280, 960);
        BuildComposite(s, quality, t, VIEW_360_3RECT, 1280, 960);
        // Quality 0 stores whole pixels; the other two store 1/32 pixel, so the same source
        // position is 32 times larger.
        const int unit = quality == 0 ? 1 : 32;
        EXPECT_EQ(At(t, 0, 0), (Entry{2 * unit, 0})) << quality;
        EXPECT_EQ(At(t, 10, 5), (Entry{22 * unit, 10 * unit})) << quality;
        // Column 639 would give 2 * 639 + 2 = 1280, one past the input, and is held at 1279. Row
        // 479 gives 958 and needs no limit.
        EXPECT_EQ(At(t, 639, 479), (Entry{1279 * unit, 958 * unit})) << quality;
        EXPECT_TRUE(t.ready);
    }
}

// The single rectangle is built for the wall as well, unlike the quad and 8-rectangle views, which
// leave the table alone there. Only full coverage is checked, not the values.
TEST(CompositeLayout, SingleRectangleInEveryMounting) {
    for (int position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        auto s = Composite(position);
        auto t = GarbageTable(320, 240);
        BuildComposite(s, 0, t, VIEW_SINGLE_RECTANGLE, 640, 480);
        EXPECT_TRUE(t.ready) << position;
        EXPECT_EQ(CountEqual(t, kUntouched), 0) << position;
    }
}

// Views a step does not lay out: nothing written, the flag as it was.
TEST(CompositeLayout, NothingToBuildLeavesTableAndFlag) {
    struct Case {
        int position, view;
    } cases[] = {{POSITION_CEILING, VIEW_360},
                 {POSITION_FLOOR, VIEW_DOUBLE_PANORAMA},
                 {POSITION_CEILING, VIEW_PANORAMA_3RECT},
                 {POSITION_WALL, VIEW_360},
                 {POSITION_WALL, VIEW_QUAD},
                 {POSITION_WALL, VIEW_360_8RECT},
                 {POSITION_CEILING, -1},
                 {3, VIEW_QUAD}};
    for (const Case& c : cases) {
        // Both starting values are tried, since a step that wrongly set the flag would go
        // unnoticed with true, and one that wrongly cleared it with false.
        for (bool ready : {false, true}) {
            auto s = Composite(c.position);
            auto t = GarbageTable(64, 48);
            t.ready = ready;
            BuildComposite(s, 1, t, c.view, 640, 480);
            EXPECT_EQ(t.ready, ready) << c.position << " " << c.view;
            EXPECT_EQ(CountEqual(t, kUntouched), 64 * 48) << c.position << " " << c.view;
        }
    }
}

// Each step gets an output that exceeds the 64 x 48 table in a different way: 96 rows, 128
// columns, and 49 rows, just one too many. All three share one table, so a write by any of them
// fails the checks at the end.
TEST(LayoutSteps, OutputLargerThanTheTableBuildsNothing) {
    auto t = GarbageTable(64, 48);
    auto s = Composite(POSITION_CEILING);
    dewarping::BuildCompositeLayout(s, Filter::kNearest, t, false, 1.0f, VIEW_QUAD, 640, 640, 480,
                                    64, 96);
    auto w = Wall({320, 240, 291.84});
    dewarping::BuildWallComposite(w, Filter::kNearest, t, false, 1.0f, VIEW_PANORAMA_2RECT, 640,
                                  480, 128, 48);
    PanoramaState p;
    p.circle = {320, 240, 291.84};
    dewarping::BuildPanorama(p, Filter::kNearest, t, false, 1.0f, 2, 640, 480, 64, 49);
    EXPECT_FALSE(t.ready);
    EXPECT_EQ(CountEqual(t, kUntouched), 64 * 48);
}

// The step limits tilts to -1 ... 1 and writes the result back into the caller's state.
// VIEW_PANORAMA_2RECT uses cameras 0 and 1, VIEW_PANORAMA_3RECT cameras 2 to 4. Cameras of the
// view not being built keep even an out-of-range tilt.
TEST(WallComposite, ClampsTheTiltsOfTheViewsCameras) {
    const FisheyeCircle circle{640, 360, 583.68};
    {
        auto s = Wall(circle);
        s.cameras[0].tilt = 1.7;
        s.cameras[1].tilt = -3.0;
        s.cameras[2].tilt = 1.7;  // belongs to the other view
        // Pan is no part of the clamp and must come back unchanged.
        s.cameras[0].pan = 0.3;
        auto t = GarbageTable(1280, 720);
        dewarping::BuildWallComposite(s, Filter::kNearest, t, false, 1.0f, VIEW_PANORAMA_2RECT,
                                      1280, 720, 1280, 720);
        EXPECT_EQ(s.cameras[0].tilt, 1.0);
        EXPECT_EQ(s.cameras[1].tilt, -1.0);
        EXPECT_EQ(s.cameras[2].tilt, 1.7);
        EXPECT_EQ(s.cameras[0].pan, 0.3);
    }
    {
        auto s = Wall(circle);
        s.cameras[0].tilt = 1.7;
        // Barely above the limit, and still expected to come back as exactly 1.0.
        s.cameras[2].tilt = 1.0000001;
        s.cameras[3].tilt = -3.0;
        // Already in range, so it must pass through unaltered.
        s.cameras[4].tilt = 0.25;
        auto t = GarbageTable(1280, 720);
        dewarping::BuildWallComposite(s, Filter::kNearest, t, false, 1.0f, VIEW_PANORAMA_3RECT,
                                      1280, 720, 1280, 720);
        EXPECT_EQ(s.cameras[0].tilt, 1.7);
        EXPECT_EQ(s.cameras[2].tilt, 1.0);
        EXPECT_EQ(s.cameras[3].tilt, -1.0);
        EXPECT_EQ(s.cameras[4].tilt, 0.25);
    }
    {
        // Not a wall composite: no camera is used, none is clamped.
        auto s = Wall(circle);
        s.cameras[0].tilt = 1.7;
        auto t = GarbageTable(64, 48);
        dewarping::BuildWallComposite(s, Filter::kNearest, t, false, 1.0f, VIEW_SINGLE_PANORAMA, 64,
                                      48, 64, 48);
        EXPECT_EQ(s.cameras[0].tilt, 1.7);
        EXPECT_FALSE(t.ready);
        EXPECT_EQ(CountEqual(t, kUntouched), 64 * 48);
    }
}

// One table entry to look at, with the quality and stretch flag that choose the map variant.
struct StripCase {
    int quality;
    bool stretch;  // s = 1.5
    int column, row;
    Entry want;
};

// Output 1280 x 720: the strip is rows 0 ... 359 (half the height) of the wall
// panorama of circle (640, 360, 583.68), in the variant the quality and the
// stretch flag select.
TEST(WallComposite, StripVariantByQualityAndStretch) {
    // At (0, 0) the subpixel entry 5385, 6026 is 168.3, 188.3 in pixels, matching the whole-pixel
    // 168, 188. Stretching changes x only, 168 * 1.5 = 252. The subpixel value 8094 is not 5385 *
    // 1.5 = 8077.5, so expected numbers cannot be had by scaling the unstretched ones.
    const StripCase cases[] = {{0, false, 0, 0, {168, 188}},    {1, false, 0, 0, {5385, 6026}},
                               {0, true, 0, 0, {252, 188}},     {1, true, 0, 0, {8094, 6026}},
                               {0, false, 640, 0, {640, 204}},  {0, false, 0, 359, {167, 530}},
                               {0, false, 640, 359, {640, 514}}};
    for (const StripCase& c : cases) {
        auto s = Wall({640, 360, 583.68});
        auto t = GarbageTable(1280, 720);
        dewarping::BuildWallComposite(s, dewarping::FilterForQuality(c.quality), t, c.stretch, 1.5f,
                                      VIEW_PANORAMA_2RECT, 1280, 720, 1280, 720);
        EXPECT_EQ(At(t, c.column, c.row), c.want)
            << "quality " << c.quality << " stretch " << c.stretch;
        EXPECT_TRUE(t.ready);
        EXPECT_EQ(CountEqual(t, kUntouched), 0);
    }
}

// The upper half is one strip across all 1280 columns; the lower half holds three cells of 426.
// Columns 1278 and 1279 are thus valid in rows 0 to 479 and must be cleared only from row 480
// down.
TEST(WallComposite, ThreeRectClearsTheRemainderOfTheLowerHalf) {
    auto s = Wall({640, 480, 583.68});
    auto t = GarbageTable(1280, 960);
    dewarping::BuildWallComposite(s, Filter::kBilinear, t, false, 1.0f, VIEW_PANORAMA_3RECT, 1280,
                                  960, 1280, 960);
    EXPECT_TRUE(t.ready);
    EXPECT_EQ(CountEqual(t, kUntouched), 0);
    // The strip spans the full width, columns 1278 and 1279 included.
    auto strip = GarbageTable(1280, 960);
    // A reference strip built alone, at half the output height and with the subpixel unit that the
    // bilinear filter implies. Equal edge columns show that clearing the lower half did not reach
    // into the strip.
    dewarping::BuildWallPanoramaMap(strip, s.circle, 1280, 480, dewarping::EntryUnit::kSubpixel,
                                    false, 1.0f);
    for (int r = 0; r < 480; ++r) {
        ASSERT_EQ(At(t, 1279, r), At(strip, 1279, r)) << r;
        ASSERT_EQ(At(t, 0, r), At(strip, 0, r)) << r;
    }
    for (int r = 480; r < 960; ++r) {
        ASSERT_EQ(At(t, 1278, r), kNoSource) << r;
        ASSERT_EQ(At(t, 1279, r), kNoSource) << r;
    }
    // The last of the three lower cells: x = 2 * 426, with the whole lower half, 480 rows, as its
    // height.
    EXPECT_EQ(s.subViewRect.x, 852);
    EXPECT_EQ(s.subViewRect.y, 480);
    EXPECT_EQ(s.subViewRect.width, 426);
    EXPECT_EQ(s.subViewRect.height, 480);
}

// Each half gets 481 / 2 = 240 rows, so row 480 lies below both and has to be cleared.
TEST(WallComposite, OddHeightClearsTheLastRow) {
    auto s = Wall({320, 240, 291.84});
    auto t = GarbageTable(640, 481);
    dewarping::BuildWallComposite(s, Filter::kNearest, t, false, 1.0f, VIEW_PANORAMA_2RECT, 640,
                                  480, 640, 481);
    EXPECT_EQ(CountEqual(t, kUntouched), 0);
    for (int c = 0; c < 640; ++c) ASSERT_EQ(At(t, c, 480), kNoSource) << c;
}

// One expected entry of a panorama. Kind 2 is the double panorama, kind 1 the one used for the
// wall. Width and height serve as input, output and table size at once.
struct PanoramaCase {
    int kind, position, quality;
    bool stretch;  // s = 1.5
    int width, height;
    FisheyeCircle circle;
    int column, row;
    Entry want;
};

class PanoramaLayout : public ::testing::TestWithParam<PanoramaCase> {};

// The factor 1.5 is passed in every case, so cases without the stretch flag also show that the
// factor is ignored then.
TEST_P(PanoramaLayout, VariantByMountingQualityAndStretch) {
    const PanoramaCase& c = GetParam();
    PanoramaState s;
    s.position = c.position;

    s.circle = c.circle;
    auto t = GarbageTable(c.width, c.height);
    dewarping::BuildPanorama(s, dewarping::FilterForQuality(c.quality), t, c.stretch, 1.5f, c.kind,
                             c.width, c.height, c.width, c.height);
    EXPECT_TRUE(t.ready);
    EXPECT_EQ(CountEqual(t, kUntouched), 0);
    EXPECT_EQ(At(t, c.column, c.row), c.want);
}

// Both circles are centred in their pictures, 640 x 480 and 1280 x 720, and their third value is
// 0.456 of the picture width.
const FisheyeCircle k640{320, 240, 291.84};
const FisheyeCircle k1280{640, 360, 583.68};

// Subpixel and whole-pixel cases describe the same points: 2208 / 32 = 69 and 7679 / 32 = 239.97,
// which truncates to 239. Quality 5 yields subpixel entries too, 3328 / 32 = 104. The wall entry
// at column 640 sits on the circle's centre, so stretching gives 640 * 1.5 = 960, and its y of 514
// equals the last row of the half-height strip tested above.
INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, PanoramaLayout,
    ::testing::Values(
        PanoramaCase{2, POSITION_CEILING, 0, false, 640, 480, k640, 0, 0, {69, 239}},
        PanoramaCase{2, POSITION_CEILING, 1, false, 640, 480, k640, 0, 0, {2208, 7679}},
        PanoramaCase{2, POSITION_CEILING, 0, true, 640, 480, k640, 0, 0, {104, 239}},
        PanoramaCase{2, POSITION_CEILING, 5, true, 640, 480, k640, 0, 0, {3328, 7679}},
        PanoramaCase{2, POSITION_FLOOR, 0, false, 640, 480, k640, 639, 0, {266, 240}},
        PanoramaCase{2, POSITION_FLOOR, 1, true, 640, 480, k640, 639, 0, {12784, 7680}},
        PanoramaCase{1, POSITION_WALL, 0, false, 1280, 720, k1280, 0, 0, {168, 188}},
        PanoramaCase{1, POSITION_WALL, 1, false, 1280, 720, k1280, 1279, 0, {35551, 6027}},
        PanoramaCase{1, POSITION_WALL, 0, true, 1280, 720, k1280, 640, 719, {960, 514}},
        PanoramaCase{1, POSITION_WALL, 1, true, 1280, 720, k1280, 0, 0, {8094, 6026}}));

// The two panoramas take 240 rows each and leave row 480 over. The position stays at the state's
// default, and the first entry must equal the unstretched ceiling case above.
TEST(PanoramaLayout, OddHeightClearsTheLastRow) {
    PanoramaState s;
    s.circle = k640;
    auto t = GarbageTable(640, 481);
    dewarping::BuildPanorama(s, Filter::kNearest, t, false, 1.0f, 2, 640, 480, 640, 481);
    EXPECT_TRUE(t.ready);
    EXPECT_EQ(CountEqual(t, kUntouched), 0);
    for (int c = 0; c < 640; ++c) ASSERT_EQ(At(t, c, 480), kNoSource) << c;
    EXPECT_EQ(At(t, 0, 0), (Entry{69, 239}));
}

// No map applies (a double panorama for the wall, an unknown kind): the whole
// output becomes no-source and the table is still marked ready.
TEST(PanoramaLayout, NoVariantClearsAndMarksReady) {
    // Pairs of kind and position. This step differs from the composite steps, which leave both
    // table and flag alone when they have nothing to build.
    const int cases[][2] = {{2, POSITION_WALL}, {0, POSITION_CEILING}, {3, POSITION_FLOOR}};
    for (const auto& c : cases) {
        PanoramaState s;
        s.position = c[1];
        s.circle = k640;
        auto t = GarbageTable(64, 48);
        dewarping::BuildPanorama(s, Filter::kNearest, t, false, 1.0f, c[0], 640, 480, 64, 48);
        EXPECT_TRUE(t.ready);
        EXPECT_EQ(CountEqual(t, kNoSource), 64 * 48) << c[0] << " " << c[1];
    }
}

}  // namespace
