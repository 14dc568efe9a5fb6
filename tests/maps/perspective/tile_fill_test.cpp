/*
 * Checks the step that turns a homography, or a grid of input positions at tile corners, into
 * remap table entries. Tables start at the sentinel -99, so a test can tell a pixel that was never
 * written from one written as the pair (0, 0), which means no source. The first tests call
 * FillTile with a pure translation, so each expected entry follows by hand from the view pixel.
 * The later ones hand a TileFillParams and a BandJob to a worker, which goes from grid nodes to
 * entries by itself. Entries are in 1/32 pixel or whole pixels, depending on the entry unit.
 */
#include "maps/perspective/tile_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "support/layout_access.h"

namespace dewarping {
namespace {

// A small table; the view rectangle sits at (1, 2) so rect offsets matter.
struct SmallTable {
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 8;
    static constexpr int kRectX = 1;
    static constexpr int kRectY = 2;
    std::vector<std::int32_t> x = std::vector<std::int32_t>(kWidth * kHeight, -99);
    std::vector<std::int32_t> y = std::vector<std::int32_t>(kWidth * kHeight, -99);
    // Takes view coordinates and adds the rectangle's offset: X(0, 0) reads index 2 * 8 + 1 = 17.
    std::int32_t X(int vx, int vy) const { return x[(kRectY + vy) * kWidth + kRectX + vx]; }
    std::int32_t Y(int vx, int vy) const { return y[(kRectY + vy) * kWidth + kRectX + vx]; }
};

// A homography from input to view that moves input (ax, ay) to view (0, 0).
void Shift(double ax, double ay, double* h) {
    // Row-major 3 x 3 matrix. FillTile gets the input-to-view direction, so filling a table means
    // going through its inverse: view (0, 0) reads input (ax, ay).
    const double t[9] = {1, 0, -ax, 0, 1, -ay, 0, 0, 1};
    for (int i = 0; i < 9; ++i) h[i] = t[i];
}

// Fills a single view pixel, (0, 0), so ax and ay are directly the input position under test. When
// kScaled is set, w is the effective width and scale stretches columns back to the real one.
template <EntryUnit kUnit, bool kScaled>
void FillOne(SmallTable& t, double ax, double ay, int w = 640, int hgt = 480, float scale = 1.0f) {
    double h[9];
    Shift(ax, ay, h);
    FillTile<kUnit, kScaled>(h, 0, scale, w, hgt, SmallTable::kWidth, t.x.data(), t.y.data(), 0, 1,
                             1, SmallTable::kRectX, SmallTable::kRectY);
}

struct EntryCase {
    const char* name;
    double ax, ay;
    // If either coordinate is outside, both entries are 0. The upper limits differ by unit: 639 of
    // 640 columns is outside here but still valid as a whole pixel.
    std::int32_t subX, subY;      // 1/32 pixel entries
    std::int32_t wholeX, wholeY;  // whole-pixel entries
};

class FillTileEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FillTileEntryTest, RoundsAndRangeTests) {
    const EntryCase c = GetParam();
    SmallTable sub, whole;
    FillOne<EntryUnit::kSubpixel, false>(sub, c.ax, c.ay);
    FillOne<EntryUnit::kWholePixel, false>(whole, c.ax, c.ay);
    EXPECT_EQ(sub.X(0, 0), c.subX) << c.name;
    EXPECT_EQ(sub.Y(0, 0), c.subY) << c.name;
    EXPECT_EQ(whole.X(0, 0), c.wholeX) << c.name;
    EXPECT_EQ(whole.Y(0, 0), c.wholeY) << c.name;
    // Only the one pixel was written.
    EXPECT_EQ(sub.X(1, 0), -99);
    // One pixel to the right and one below the filled pixel must keep the sentinel.
    EXPECT_EQ(sub.X(0, 1), -99);
}

// W = 640, H = 480.
INSTANTIATE_TEST_SUITE_P(
    Examples, FillTileEntryTest,
    ::testing::Values(EntryCase{"12.49/7.02", 12.49, 7.02, 400, 225, 12, 7},
                      EntryCase{"x -0.01 rounds to 0", -0.01, 7, 0, 224, 0, 7},
                      EntryCase{"x -0.02 is outside", -0.02, 7, 0, 0, 0, 0},
                      EntryCase{"x W-1.5", 638.5, 7, 638 * 32 + 16, 224, 638, 7},
                      EntryCase{"x W-1 outside only for 1/32", 639, 7, 0, 0, 639, 7},
                      EntryCase{"x W outside", 640, 7, 0, 0, 0, 0},
                      EntryCase{"y H-1", 100, 479, 0, 0, 100, 479},
                      EntryCase{"huge", 1e12, 7, 0, 0, 0, 0},
                      EntryCase{"half rounds up", 100, 0.015625, 3200, 1, 100, 0},
                      EntryCase{"negative half rounds away", 100, -0.015625, 0, 0, 0, 0}));

TEST(FillTile, ScaledEntriesStretchColumnsBack) {
    const float s = 640.0f / 600.0f;
    SmallTable t;
    FillOne<EntryUnit::kWholePixel, true>(t, 599, 7, 600, 480, s);
    // 599 * 640 / 600 = 638.93, so the stretched column is rounded, not cut off.
    EXPECT_EQ(t.X(0, 0), 639);
    EXPECT_EQ(t.Y(0, 0), 7);
    FillOne<EntryUnit::kWholePixel, true>(t, 300, 7, 600, 480, s);
    EXPECT_EQ(t.X(0, 0), 320);
    // The largest inside 1/32 value, 598 * 32 + 31, lands on the real width less 2.
    FillOne<EntryUnit::kSubpixel, true>(t, (598 * 32 + 31) / 32.0, 7, 600, 480, s);
    // 598 * 32 + 31 = 19167, and 19167 * 640 / 600 = 20444.8, which rounds to 20445.
    EXPECT_EQ(t.X(0, 0), 20445);
    EXPECT_EQ(t.X(0, 0) >> 5, 640 - 2);
    EXPECT_EQ(t.Y(0, 0), 224);
    // The range test is made before scaling, in effective-width space.
    FillOne<EntryUnit::kSubpixel, true>(t, 599, 7, 600, 480, s);
    // Stretched first, 599 would become about 638.9 and pass a limit of 639, so this case tells
    // the two orders apart.
    EXPECT_EQ(t.X(0, 0), 0);
    EXPECT_EQ(t.Y(0, 0), 0);
}

TEST(FillTile, ShiftedSquareGivesShiftedPixels) {
    SmallTable sub, whole;
    double h[9];
    Shift(10, 20, h);  // view (x, y) <- input (x + 10, y + 20)
    FillTile<EntryUnit::kSubpixel, false>(h, 0, 1, 640, 480, SmallTable::kWidth, sub.x.data(),
                                          sub.y.data(), 0, 4, 3, SmallTable::kRectX,
                                          SmallTable::kRectY);
    FillTile<EntryUnit::kWholePixel, false>(h, 0, 1, 640, 480, SmallTable::kWidth, whole.x.data(),
                                            whole.y.data(), 0, 4, 3, SmallTable::kRectX,
                                            SmallTable::kRectY);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // View pixel (3, 2) reads input (13, 22), that is 416 and 704 in 1/32 pixel.
            EXPECT_EQ(sub.X(x, y), 32 * (x + 10));
            EXPECT_EQ(sub.Y(x, y), 32 * (y + 20));
            EXPECT_EQ(whole.X(x, y), x + 10);
            EXPECT_EQ(whole.Y(x, y), y + 20);
        }
    // The block is 4 wide and 3 high, so column 4 and row 3 are the first ones that must stay
    // untouched.
    EXPECT_EQ(sub.X(4, 0), -99);
    EXPECT_EQ(sub.X(0, 3), -99);
}

TEST(FillTile, SingularHomographyGivesNoSource) {
    SmallTable t;
    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    FillTile<EntryUnit::kSubpixel, false>(singular, 0, 1, 640, 480, SmallTable::kWidth, t.x.data(),
                                          t.y.data(), 0, 2, 2, SmallTable::kRectX,
                                          SmallTable::kRectY);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(t.X(x, y), 0);
            EXPECT_EQ(t.Y(x, y), 0);
        }
}

// Workers on a hand-made 2 x 1 tile grid: tile 0 an exact translation, tile 1
// degenerate (its four nodes coincide).
TEST(TileWorker, DegenerateTileGetsNoSourceAndNeighboursStayExact) {
    const int g = 4;
    // Nodes are stored row by row, three per row. Tile 1 has its left and right nodes both at x =
    // 104, so it is 4 rows high but has no width.
    const float gx[6] = {100, 104, 104, 100, 104, 104};
    const float gy[6] = {50, 50, 50, 54, 54, 54};
    std::vector<std::int32_t> xt(16 * 8, -99), yt(16 * 8, -99);
    // A 16 x 8 table with the view rectangle at (2, 1), 8 x 4 pixels large, made of two tiles of 4
    // pixels side by side.
    TileFillParams p = {gx, gy, 640, 480, 16, 8, 2, 1, 2 * g, g, xt.data(), yt.data(), 2, g, 1.0f};
    // The band counts rows of tiles, not of pixels: [0, 1) covers all four pixel rows of the
    // rectangle.
    const BandJob job = {&p, 0, 1};
    TileWorkerSubpixel(&job);
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < 2 * g; ++x) {
            // Table index of rectangle pixel (x, y): skip one row and two columns.
            const int idx = (1 + y) * 16 + 2 + x;
            if (x < g) {
                EXPECT_EQ(xt[idx], 32 * (100 + x)) << x << "," << y;
                EXPECT_EQ(yt[idx], 32 * (50 + y));
            } else {
                EXPECT_EQ(xt[idx], 0) << x << "," << y;
                EXPECT_EQ(yt[idx], 0);
            }
        }
    // Nothing outside the rectangle's rows and columns.
    for (int i = 0; i < 16 * 8; ++i) {
        const int r = i / 16, c = i % 16;
        if (r >= 1 && r < 1 + g && c >= 2 && c < 2 + 2 * g) continue;
        EXPECT_EQ(xt[i], -99);
    }
}

// Quality 0 picks whole-pixel entries, except for the single rectangle, whose
// layout samples bilinearly at any quality.
TEST(TileWorker, QualityZeroWorkerGivesSubpixelForTheSingleRectangle) {
    const float gx[4] = {100, 104, 100, 104};
    const float gy[4] = {50, 50, 54, 54};
    for (int viewType : {VIEW_QUAD, VIEW_SINGLE_RECTANGLE}) {
        std::vector<std::int32_t> xt(16, -99), yt(16, -99);
        // Here the rectangle is the whole 4 x 4 table and a single tile.
        TileFillParams p = {gx, gy, 640, 480, 4, 4, 0, 0, 4, 4, xt.data(), yt.data(), 1, 4, 1.0f};
        const BandJob job = {&p, 0, 1};
        TileWorkerFor(dewarping_test::PerspectiveEncoding(viewType, 0), false)(&job);
        // Index 5 is column 1, row 1 of the table, so its source is (101, 51): 3232 and 1632 in
        // 1/32 pixel.
        EXPECT_EQ(xt[5], viewType == VIEW_SINGLE_RECTANGLE ? 32 * 101 : 101);
        EXPECT_EQ(yt[5], viewType == VIEW_SINGLE_RECTANGLE ? 32 * 51 : 51);
    }
}

TEST(TileWorker, EmptyBandWritesNothing) {
    const float gx[4] = {100, 104, 100, 104};
    const float gy[4] = {50, 50, 54, 54};
    std::vector<std::int32_t> xt(16, -99), yt(16, -99);
    TileFillParams p = {gx, gy, 640, 480, 4, 4, 0, 0, 4, 4, xt.data(), yt.data(), 1, 4, 1.0f};
    // First and end row are equal, so the half-open band is empty. The grid is a valid one that
    // would otherwise fill all 16 entries.
    const BandJob job = {&p, 1, 1};
    TileWorkerSubpixel(&job);
    for (std::int32_t e : xt) EXPECT_EQ(e, -99);
}

}  // namespace
}  // namespace dewarping
