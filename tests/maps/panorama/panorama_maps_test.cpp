// Double and wall panorama maps: the hand-worked pixels (and a few more
// computed independently with single-precision emulation), the entry rules,
// and what the builders leave alone.
#include "maps/panorama/panorama_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "maps/panorama/table_fixture.h"

namespace {

using dewarping::EntryUnit;
using dewarping::FisheyeCircle;
using dewarping::PanoramaMounting;
using dewarping_test::At;
using dewarping_test::Entry;
using dewarping_test::GarbageTable;
using dewarping_test::kGarbage;

constexpr EntryUnit kWhole = EntryUnit::kWholePixel;
constexpr EntryUnit kSub = EntryUnit::kSubpixel;
constexpr PanoramaMounting kCeiling = PanoramaMounting::kCeiling;
constexpr PanoramaMounting kFloor = PanoramaMounting::kFloor;

struct PixelCase {
    PanoramaMounting mounting;  // ignored by the wall map
    EntryUnit encoding;
    bool scaled;  // s = 1.5 when set
    int column;
    int row;
    Entry want;
};

std::ostream& operator<<(std::ostream& os, const PixelCase& c) {
    return os << (c.mounting == kCeiling ? "ceiling" : "floor")
              << (c.encoding == kWhole ? " whole" : " 1/32") << (c.scaled ? " scaled" : "")
              << " pixel (" << c.column << ", " << c.row << ")";
}

// 640 x 480 in and out, circle (320, 240, 291.84): rows = 240, N = 1280,
// start radius 250.98241 (ceiling) or 53.990398 (floor), dr = 0.8208.
class DoublePanoramaPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(DoublePanoramaPixels, Entry) {
    const PixelCase& c = GetParam();
    auto table = GarbageTable(640, 480);
    dewarping::BuildDoublePanoramaMap(table, FisheyeCircle{320.0, 240.0, 291.84}, 640, 480, 640,
                                      480, c.mounting, c.encoding, c.scaled, 1.5f);
    EXPECT_EQ(At(table, c.column, c.row), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, DoublePanoramaPixels,
    ::testing::Values(
        // Angle pi at the outer radius: x = 69.01759, y = 239.99998 (the sine
        // of pi rounded to float is not 0).
        PixelCase{kCeiling, kWhole, false, 0, 0, {69, 239}},
        PixelCase{kCeiling, kSub, false, 0, 0, {2208, 7679}},
        PixelCase{kCeiling, kWhole, true, 0, 0, {104, 239}},  // trunc(103.526 + 0.5)
        PixelCase{kCeiling, kSub, true, 0, 0, {3328, 7679}},  // trunc(104.026 * 32)
        // Near 1.5 pi: y = -10.98, above the frame.
        PixelCase{kCeiling, kWhole, false, 320, 0, {0, 0}},
        PixelCase{kCeiling, kSub, false, 320, 0, {0, 0}},
        // Floor row 0 is the innermost ring, mirrored: angle pi at radius
        // 53.990398 lands in the last column; y = 240 - 4.7e-6 rounds to 240.
        PixelCase{kFloor, kWhole, false, 639, 0, {266, 240}},
        PixelCase{kFloor, kSub, false, 639, 0, {8512, 7680}},
        PixelCase{kFloor, kWhole, true, 639, 0, {399, 240}},
        PixelCase{kFloor, kSub, true, 639, 0, {12784, 7680}},
        PixelCase{kFloor, kWhole, false, 320, 0, {319, 186}},
        // Angle 2 pi starts the lower strip: right of the centre.
        PixelCase{kCeiling, kWhole, false, 0, 240, {570, 239}},
        PixelCase{kCeiling, kSub, false, 0, 240, {18271, 7679}},
        PixelCase{kCeiling, kWhole, true, 0, 240, {0, 0}},  // 856.97 is past column 639
        PixelCase{kFloor, kWhole, false, 0, 240, {266, 240}},
        PixelCase{kFloor, kSub, false, 0, 240, {8512, 7688}},
        // After 239 radius steps and 1279 angle steps (independent
        // single-precision emulation of the stepping).
        PixelCase{kCeiling, kWhole, false, 639, 479, {265, 240}},
        PixelCase{kCeiling, kSub, false, 639, 479, {8486, 7688}},
        PixelCase{kCeiling, kSub, true, 639, 479, {12745, 7688}},
        PixelCase{kFloor, kWhole, false, 639, 479, {570, 239}},
        PixelCase{kFloor, kSub, false, 639, 479, {18245, 7679}},
        PixelCase{kCeiling, kWhole, false, 100, 100, {171, 160}},
        PixelCase{kCeiling, kSub, false, 100, 100, {5473, 5132}},
        PixelCase{kFloor, kSub, false, 100, 100, {14069, 5608}},
        PixelCase{kFloor, kWhole, true, 100, 100, {0, 0}}));  // 659.5 is past column 639

// 1280 x 720, circle (640, 360, 583.68), strip height 720: rp = 501.96481.
class WallPanoramaPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(WallPanoramaPixels, Entry) {
    const PixelCase& c = GetParam();
    auto table = GarbageTable(1280, 720);
    dewarping::BuildWallPanoramaMap(table, FisheyeCircle{640.0, 360.0, 583.68}, 1280, 720,
                                    c.encoding, c.scaled, 1.5f);
    EXPECT_EQ(At(table, c.column, c.row), c.want);
}

INSTANTIATE_TEST_SUITE_P(WorkedNumbers, WallPanoramaPixels,
                         ::testing::Values(
                             // Left edge, top row: 110 degrees, samples (168.307, 188.318).
                             PixelCase{kCeiling, kWhole, false, 0, 0, {168, 188}},
                             PixelCase{kCeiling, kSub, false, 0, 0, {5385, 6026}},
                             PixelCase{
                                 kCeiling, kWhole, true, 0, 0, {252, 188}},  // trunc(252.46 + 0.5)
                             PixelCase{kCeiling, kSub, true, 0, 0, {8094, 6026}},
                             // Centre column: a = 0, 108 degrees.
                             PixelCase{kCeiling, kWhole, false, 640, 0, {640, 204}},
                             PixelCase{kCeiling, kWhole, false, 640, 719, {640, 514}},
                             PixelCase{kCeiling, kSub, false, 640, 719, {20480, 16469}},
                             PixelCase{kCeiling, kWhole, true, 640, 719, {960, 514}},
                             PixelCase{kCeiling, kWhole, false, 0, 719, {168, 531}},
                             PixelCase{kCeiling, kSub, false, 0, 719, {5380, 16999}},
                             PixelCase{kCeiling, kWhole, false, 1279, 0, {1110, 188}},
                             PixelCase{kCeiling, kSub, false, 1279, 0, {35551, 6027}},
                             // The middle rows straddle the centre row (independent emulation).
                             PixelCase{kCeiling, kSub, false, 300, 359, {11946, 11505}},
                             PixelCase{kCeiling, kSub, false, 300, 360, {11946, 11520}},
                             PixelCase{kCeiling, kWhole, false, 1000, 500, {920, 423}},
                             PixelCase{kCeiling, kSub, true, 1000, 500, {44180, 13546}}));

// The whole ring against its closed form: ring row i at radius
// 0.86 R - i dr (ceiling) or 0.185 R + i dr (floor), sample n at angle
// pi + n 2 pi / 2W, placed left to right (ceiling) or right to left (floor)
// across the upper and then the lower strip. The single-precision stepping
// drifts by less than a tenth of a pixel; rejected samples lie at the frame
// edge.
TEST(DoublePanoramaMap, RingFollowsTheClosedForm) {
    const int w = 1280, h = 960;
    const FisheyeCircle circle{640.0, 480.0, 583.68};
    const int rows = h / 2;
    const double dr = (0.86 - 0.185) * circle.radius / rows;
    for (auto mounting : {kCeiling, kFloor}) {
        auto table = GarbageTable(w, h);
        dewarping::BuildDoublePanoramaMap(table, circle, w, h, w, h, mounting, kSub, false, 1.0f);
        double worst = 0.0;
        for (int row = 0; row < h; ++row) {
            const int i = row % rows;
            const double radius = mounting == kCeiling ? 0.86 * circle.radius - i * dr
                                                       : 0.185 * circle.radius + i * dr;
            for (int col = 0; col < w; ++col) {
                const int k = mounting == kCeiling ? col : w - 1 - col;
                const int n = row < rows ? k : w + k;
                const double angle = dewarping::kPi + n * 2.0 * dewarping::kPi / (2 * w);
                const double x = circle.centerX + radius * std::cos(angle);
                const double y = circle.centerY + radius * std::sin(angle);
                const Entry e = At(table, col, row);
                if (e == Entry{0, 0}) {
                    const bool nearEdge = x < 1.0 || y < 1.0 || x > w - 3.0 || y > h - 3.0;
                    ASSERT_TRUE(nearEdge) << "(" << col << ", " << row << ") at " << x << ", " << y;
                    continue;
                }
                const double err = std::max(std::abs(e.x / 32.0 - x), std::abs(e.y / 32.0 - y));
                worst = std::max(worst, err);
                ASSERT_LT(err, 0.1) << "(" << col << ", " << row << ")";
            }
        }
        EXPECT_GT(worst, 0.0);
    }
}

TEST(DoublePanoramaMap, OddHeightLeavesTheLastRowAlone) {
    auto table = GarbageTable(64, 49);
    dewarping::BuildDoublePanoramaMap(table, FisheyeCircle{32.0, 24.0, 29.0}, 64, 49, 64, 48,
                                      kCeiling, kWhole, false, 1.0f);
    for (int c = 0; c < 64; ++c) {
        EXPECT_NE(At(table, c, 47).x, kGarbage);
        EXPECT_EQ(At(table, c, 48), (Entry{kGarbage, kGarbage})) << c;
    }
}

TEST(DoublePanoramaMap, NothingForLessThanTwoRows) {
    auto table = GarbageTable(64, 1);
    dewarping::BuildDoublePanoramaMap(table, FisheyeCircle{32.0, 24.0, 29.0}, 64, 1, 64, 48, kFloor,
                                      kSub, false, 1.0f);
    for (int c = 0; c < 64; ++c) EXPECT_EQ(At(table, c, 0), (Entry{kGarbage, kGarbage}));
}

// A circle larger than the frame: every entry is the no-source pair or lies
// where its kernel may read, in every variant.
TEST(DoublePanoramaMap, EntriesStayInsideTheFrame) {
    for (auto mounting : {kCeiling, kFloor}) {
        for (auto encoding : {kWhole, kSub}) {
            for (bool scaled : {false, true}) {
                const int w = 320, h = 240, win = 160, hin = 120;
                auto table = GarbageTable(w, h);
                dewarping::BuildDoublePanoramaMap(table, FisheyeCircle{80.0, 60.0, 150.0}, w, h,
                                                  win, hin, mounting, encoding, scaled, 1.25f);
                int outside = 0, inside = 0;
                for (int r = 0; r < h; ++r) {
                    for (int c = 0; c < w; ++c) {
                        const Entry e = At(table, c, r);
                        if (e == Entry{0, 0}) {
                            ++outside;
                            continue;
                        }
                        ++inside;
                        const int xi = encoding == kWhole ? e.x : e.x >> 5;
                        const int yi = encoding == kWhole ? e.y : e.y >> 5;
                        const int margin = encoding == kWhole ? 1 : 2;
                        ASSERT_TRUE(e.x >= 0 && e.y >= 0 && xi <= win - margin &&
                                    yi <= hin - margin)
                            << e << " at (" << c << ", " << r << ")";
                    }
                }
                EXPECT_GT(outside, 0);
                EXPECT_GT(inside, 0);
            }
        }
    }
}

// The strip against its closed form: column i starts at 108 degrees plus
// 2 degrees times (2 di / W)^2 and descends by h = 2 (g - pi/2) / Hp per row;
// x = cx + rp sin(g) (2i/W - 1), y = cy + rp cos(g).
TEST(WallPanoramaMap, StripFollowsTheClosedForm) {
    const int w = 1280, hp = 720;
    const FisheyeCircle circle{640.0, 360.0, 583.68};
    const double rp = 0.86 * circle.radius;
    const double degree = dewarping::kPi / 180.0;
    auto table = GarbageTable(w, hp);
    dewarping::BuildWallPanoramaMap(table, circle, w, hp, kSub, false, 1.0f);
    for (int i = 0; i < w; ++i) {
        const double d = 2.0 * (i - w / 2) / w;
        const double start = (108.0 + 2.0 * d * d) * degree;
        const double step = 2.0 * (start - dewarping::kPi / 2) / hp;
        const double a = 2.0 * i / w - 1.0;
        for (int j = 0; j < hp; ++j) {
            const double g = start - j * step;
            const double x = circle.centerX + rp * std::sin(g) * a;
            const double y = circle.centerY + rp * std::cos(g);
            const Entry e = At(table, i, j);
            ASSERT_NEAR(e.x / 32.0, x, 0.1) << "(" << i << ", " << j << ")";
            ASSERT_NEAR(e.y / 32.0, y, 0.1) << "(" << i << ", " << j << ")";
        }
    }
}

TEST(WallPanoramaMap, HalfHeightStripSpansTheSameAngles) {
    const FisheyeCircle circle{640.0, 360.0, 583.68};
    auto full = GarbageTable(1280, 720);
    auto half = GarbageTable(1280, 720);
    dewarping::BuildWallPanoramaMap(full, circle, 1280, 720, kWhole, false, 1.0f);
    dewarping::BuildWallPanoramaMap(half, circle, 1280, 360, kWhole, false, 1.0f);
    for (int c = 0; c < 1280; ++c) {
        EXPECT_EQ(At(half, c, 0), At(full, c, 0)) << c;
        // Row j of the half strip is row 2j of the full one, up to the last
        // bits of the stepping.
        for (int j : {90, 180, 359}) {
            EXPECT_LE(std::abs(At(half, c, j).x - At(full, c, 2 * j).x), 1) << c << " " << j;
            EXPECT_LE(std::abs(At(half, c, j).y - At(full, c, 2 * j).y), 1) << c << " " << j;
        }
        for (int r = 360; r < 720; ++r) {
            ASSERT_EQ(At(half, c, r), (Entry{kGarbage, kGarbage})) << c << " " << r;
        }
    }
    EXPECT_EQ(At(half, 0, 359), (Entry{167, 530}));
    EXPECT_EQ(At(half, 640, 359), (Entry{640, 514}));
}

TEST(WallPanoramaMap, EmptyStripWritesNothing) {
    auto table = GarbageTable(8, 8);
    dewarping::BuildWallPanoramaMap(table, FisheyeCircle{4.0, 4.0, 3.0}, 8, 0, kWhole, false, 1.0f);
    dewarping::BuildWallPanoramaMap(table, FisheyeCircle{4.0, 4.0, 3.0}, 0, 8, kSub, false, 1.0f);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(At(table, c, r), (Entry{kGarbage, kGarbage}));
    }
}

// A circle far beyond any frame (or a NaN radius) gives raw entries far
// outside every frame, not an overflowing conversion.
TEST(WallPanoramaMap, WildCircleSaturates) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    for (double radius : {1e30, std::numeric_limits<double>::quiet_NaN()}) {
        auto table = GarbageTable(16, 8);
        dewarping::BuildWallPanoramaMap(table, FisheyeCircle{1e12, -1e12, radius}, 16, 8, kSub,
                                        true, 1.5f);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 16; ++c) {
                const Entry e = At(table, c, r);
                EXPECT_TRUE(e.x == kMin || e.x == kMax) << e;
                EXPECT_TRUE(e.y == kMin || e.y == kMax) << e;
            }
        }
    }
}

TEST(PanoramaEntries, ScaledColumnsShiftByHalfAPixelBeforeTheEncoding) {
    using dewarping::PanoramaEntryX;
    EXPECT_EQ(PanoramaEntryX(100.2f, kWhole, true, 1.5f), 150);  // trunc(150.8)
    EXPECT_EQ(PanoramaEntryX(100.4f, kWhole, true, 1.5f), 151);  // trunc(151.1)
    EXPECT_EQ(PanoramaEntryX(10.0f, kSub, true, 1.5f), 496);     // trunc(15.5 * 32), not 480
    EXPECT_EQ(PanoramaEntryX(10.0f, kSub, false, 1.5f), 320);
    EXPECT_EQ(PanoramaEntryX(10.99f, kWhole, false, 1.5f), 10);
    EXPECT_EQ(PanoramaEntryX(-0.5f, kWhole, false, 1.0f), 0);  // toward zero
    EXPECT_EQ(PanoramaEntryX(-0.5f, kSub, false, 1.0f), -16);
    EXPECT_EQ(dewarping::PanoramaEntryY(7.99f, kWhole), 7);
    EXPECT_EQ(dewarping::PanoramaEntryY(7.99f, kSub), 255);
}

TEST(PanoramaEntries, TruncationSaturates) {
    using dewarping::TruncateToEntry;
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(TruncateToEntry(-2.7), -2);
    EXPECT_EQ(TruncateToEntry(1e30), kMax);
    EXPECT_EQ(TruncateToEntry(-1e30), kMin);
    EXPECT_EQ(TruncateToEntry(std::numeric_limits<double>::quiet_NaN()), kMin);
}

TEST(PanoramaEntries, AcceptanceBounds) {
    using dewarping::PanoramaEntryInside;
    // Whole pixels: the whole frame.
    EXPECT_TRUE(PanoramaEntryInside(639, 479, kWhole, 640, 480));
    EXPECT_FALSE(PanoramaEntryInside(640, 0, kWhole, 640, 480));
    EXPECT_FALSE(PanoramaEntryInside(0, 480, kWhole, 640, 480));
    EXPECT_FALSE(PanoramaEntryInside(-1, 5, kWhole, 640, 480));
    // 1/32: integer parts up to W - 2 and H - 2, any fraction.
    EXPECT_TRUE(PanoramaEntryInside(638 * 32 + 31, 478 * 32 + 31, kSub, 640, 480));
    EXPECT_FALSE(PanoramaEntryInside(639 * 32, 0, kSub, 640, 480));
    EXPECT_FALSE(PanoramaEntryInside(32, 479 * 32, kSub, 640, 480));
    EXPECT_FALSE(PanoramaEntryInside(-1, 32, kSub, 640, 480));
}

}  // namespace
