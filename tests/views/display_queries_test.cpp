#include "views/display_queries.h"

#include <gtest/gtest.h>

#include "dewarping.h"
#include "layouts/layout_queries.h"

namespace {

using dewarping::OutlineOwner;

// kRefused: the query answers RESULT_INVALID_INPUT.
constexpr int kRefused = 1001;

int Index(int view, int w, int h, int x, int y) {
    int index = 0;
    return dewarping::SubViewIndexAt(view, w, h, x, y, index) ? index : kRefused;
}

TEST(SubViewIndexAt, OddSizesLeaveUncoveredCellsNegative) {
    // 8 x 5 under the panorama: H/2 = 2, rectangles in rows 2 and 3, row 4
    // covered by no cell; W/3 = 2, columns 6 and 7 covered by none.
    EXPECT_EQ(Index(VIEW_PANORAMA_3RECT, 8, 5, 0, 1), -1);
    EXPECT_EQ(Index(VIEW_PANORAMA_3RECT, 8, 5, 0, 2), 0);
    EXPECT_EQ(Index(VIEW_PANORAMA_3RECT, 8, 5, 5, 3), 2);
    EXPECT_EQ(Index(VIEW_PANORAMA_3RECT, 8, 5, 5, 4), -1);
    EXPECT_EQ(Index(VIEW_PANORAMA_3RECT, 8, 5, 6, 3), -1);
    // 3 x 3 cells of a 7 x 7 output are 2 x 2; row and column 6 are left over.
    EXPECT_EQ(Index(VIEW_360_8RECT, 7, 7, 5, 5), 7);
    EXPECT_EQ(Index(VIEW_360_8RECT, 7, 7, 6, 5), -1);
    EXPECT_EQ(Index(VIEW_360_8RECT, 7, 7, 5, 6), -1);
    // Too small for any cell.
    EXPECT_EQ(Index(VIEW_360_8RECT, 2, 2, 1, 1), -1);
    // The quadrant views give the odd row and column to the lower right.
    EXPECT_EQ(Index(VIEW_QUAD, 5, 5, 2, 2), 3);
}

TEST(BorderOutlineSource, EveryViewAndMounting) {
    struct Case {
        int position, view;
        OutlineOwner owner;
        int count;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, OutlineOwner::kComposite, 4},
        {POSITION_FLOOR, VIEW_SINGLE_RECTANGLE, OutlineOwner::kComposite, 1},
        {POSITION_CEILING, VIEW_360_3RECT, OutlineOwner::kComposite, 3},
        {POSITION_FLOOR, VIEW_360_8RECT, OutlineOwner::kComposite, 8},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, OutlineOwner::kNone, 0},
        {POSITION_CEILING, VIEW_PANORAMA_2RECT, OutlineOwner::kNone, 0},
        {POSITION_CEILING, VIEW_360, OutlineOwner::kNone, 0},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, OutlineOwner::kComposite, 1},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, OutlineOwner::kWall, 2},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, OutlineOwner::kWall, 3},
        {POSITION_WALL, VIEW_QUAD, OutlineOwner::kNone, 0},
        {POSITION_WALL, VIEW_SINGLE_PANORAMA, OutlineOwner::kNone, 0},
        {3, VIEW_QUAD, OutlineOwner::kBadPosition, 0},
    };
    for (const Case& c : cases) {
        const auto s = dewarping::BorderOutlineSource(c.position, c.view);
        EXPECT_EQ(s.owner, c.owner) << c.position << "/" << c.view;
        EXPECT_EQ(s.count, c.count) << c.position << "/" << c.view;
    }
}

TEST(PanTiltFromInputPoint, WorkedNumbers) {
    struct Case {
        int x, y, position;
        double pan, tilt;
    };
    const double t = 0.36454580845253987;  // atan(40 / 172.8) / F * 0.5, F = 0.3119978
    const Case cases[] = {
        {320, 200, POSITION_CEILING, 0.0, t},
        {360, 240, POSITION_CEILING, 0.25, t},
        {320, 280, POSITION_CEILING, 0.5, t},
        {320, 240, POSITION_CEILING, 0.25, 0.0},  // the centre
        {320, 200, POSITION_FLOOR, 0.5, 1 - t},
        {360, 240, POSITION_FLOOR, 0.25, 1 - t},
        {320, 280, POSITION_FLOOR, 1.0, 1 - t},  // exactly 1 stays 1
        {420, 240, POSITION_WALL, 0.9203661504942036, 0.5},
        {320, 200, POSITION_WALL, 0.5, 0.68227290422627},
        {320, 240, POSITION_WALL, 0.5, 0.5},
        {280, 240, POSITION_CEILING, 0.75, t},  // left of the centre
        {320, 200, 5, 0.75, t},                 // unknown mounting: the bare angle, wrapped
        {0, 0, POSITION_CEILING, 0.8524163823495667, 1.0},  // corner: tilt clamped
        {0, 0, POSITION_FLOOR, 0.6475836176504333, 0.0},
    };
    for (const Case& c : cases) {
        double pan = -7, tilt = -7;
        dewarping::PanTiltFromInputPoint(640, 480, c.x, c.y, c.position, 1.0, pan, tilt);
        EXPECT_NEAR(pan, c.pan, 1e-9) << c.x << "," << c.y << " position " << c.position;
        EXPECT_NEAR(tilt, c.tilt, 1e-9) << c.x << "," << c.y << " position " << c.position;
    }
}

TEST(PanTiltFromInputPoint, ClampsFarPointsAndWideZoom) {
    double pan, tilt;
    dewarping::PanTiltFromInputPoint(640, 480, 320, 100000, POSITION_CEILING, 1.0, pan, tilt);
    EXPECT_EQ(tilt, 1.0);
    dewarping::PanTiltFromInputPoint(640, 480, 320, 100000, POSITION_FLOOR, 1.0, pan, tilt);
    EXPECT_EQ(tilt, 0.0);
    dewarping::PanTiltFromInputPoint(640, 480, 100000, 240, POSITION_WALL, 1.0, pan, tilt);
    EXPECT_EQ(pan, 1.0);
    dewarping::PanTiltFromInputPoint(640, 480, -100000, 240, POSITION_WALL, 1.0, pan, tilt);
    EXPECT_EQ(pan, 0.0);
    // F stops growing at 0.5: zooms 12 and 20 aim alike.
    double pan12, tilt12;
    dewarping::PanTiltFromInputPoint(640, 480, 400, 300, POSITION_CEILING, 12.0, pan12, tilt12);
    dewarping::PanTiltFromInputPoint(640, 480, 400, 300, POSITION_CEILING, 20.0, pan, tilt);
    EXPECT_EQ(tilt, tilt12);
    EXPECT_EQ(pan, pan12);
    // Odd sizes: the centre is width / 2, height / 2 truncated.
    dewarping::PanTiltFromInputPoint(641, 481, 320, 240, POSITION_CEILING, 1.0, pan, tilt);
    EXPECT_EQ(pan, 0.25);
    EXPECT_EQ(tilt, 0.0);
}

}  // namespace
