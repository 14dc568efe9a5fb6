// Clearing what the cells of a layout leave uncovered, against a plain
// per-pixel reference: random rectangle sets (overlapping, touching, reaching
// past the output, empty) and the real cell lists of every view at odd sizes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "dewarping.h"
#include "layouts/layout_cells.h"

namespace {

using dewarping::LayoutCells;
using dewarping::RemapTable;
using dewarping::ViewRect;

// Bounds are half-open, so a rectangle of zero or negative size contains no pixel. Parts lying off
// the output never matter, because only output pixels are asked about.
bool InsideAny(const std::vector<ViewRect>& rects, int column, int row) {
    for (const ViewRect& r : rects) {
        if (column >= r.x && column < r.x + r.width && row >= r.y && row < r.y + r.height) {
            return true;
        }
    }
    return false;
}

// Every entry starts as its own index, so a wrongly cleared or kept entry shows.
RemapTable Numbered(int width, int height) {
    RemapTable t;
    t.width = width;
    t.height = height;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    t.xTable.resize(n);
    t.yTable.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The + 1 keeps entry 0 apart from the cleared value 0. With y the negative of x, index 0
        // holds 1 and -1, so mixing up the two tables shows too.
        t.xTable[i] = static_cast<std::int32_t>(i) + 1;
        t.yTable[i] = -static_cast<std::int32_t>(i) - 1;
    }
    return t;
}

// Derives each wanted value from the entry's index: the original number inside a rectangle, 0 in
// both tables elsewhere. Mismatches are counted and reported once, since at 1280x720 one
// expectation per entry could print 921600 failures.
void ExpectClearedExactlyOutside(const std::vector<ViewRect>& rects, int width, int height,
                                 const char* what) {
    RemapTable t = Numbered(width, height);
    dewarping::ClearUncovered(t, width, height, rects.data(), static_cast<int>(rects.size()));
    int wrong = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * width + column;
            const bool keep = InsideAny(rects, column, row);
            const std::int32_t wantX = keep ? static_cast<std::int32_t>(i) + 1 : 0;
            const std::int32_t wantY = keep ? -static_cast<std::int32_t>(i) - 1 : 0;
            if (t.xTable[i] != wantX || t.yTable[i] != wantY) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << what << " " << width << "x" << height;
}

TEST(ClearUncovered, MatchesThePerPixelRuleForRandomRectangles) {
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing trial comes
    // back on the next run.
    std::mt19937 rng(20261223);
    for (int trial = 0; trial < 400; ++trial) {
        const int width = 1 + static_cast<int>(rng() % 40);
        const int height = 1 + static_cast<int>(rng() % 30);
        // Runs from 0 to kMaxLayoutCells inclusive; with 0 rectangles the whole output has to be
        // cleared.
        const int count = static_cast<int>(rng() % (dewarping::kMaxLayoutCells + 1));
        std::vector<ViewRect> rects;
        for (int k = 0; k < count; ++k) {
            ViewRect r;
            // The subtraction follows the cast to int because rng() is unsigned. x lies in -5 ...
            // width + 4, so a rectangle may start beyond either side of the output.
            r.x = static_cast<int>(rng() % (width + 10)) - 5;
            r.y = static_cast<int>(rng() % (height + 10)) - 5;
            r.width = static_cast<int>(rng() % (width + 5)) - 2;  // some empty or negative
            r.height = static_cast<int>(rng() % (height + 5)) - 2;
            rects.push_back(r);
        }
        ExpectClearedExactlyOutside(rects, width, height, "random");
    }
}

TEST(ClearUncovered, MatchesThePerPixelRuleForEveryLayout) {
    struct Size {
        int width, height;
    };
    // 101x77 leaves remainders when halved (50 + 50) or cut in three (33 * 3 = 99). At 2x3 a view
    // three cells wide gets cells of 2 / 3 = 0 columns.
    const Size sizes[] = {{1280, 720}, {160, 120}, {101, 77}, {2, 3}};
    const int views[] = {VIEW_QUAD, VIEW_SINGLE_RECTANGLE, VIEW_360_3RECT, VIEW_360_8RECT};
    for (const Size& s : sizes) {
        for (int view : views) {
            const LayoutCells cells = dewarping::CompositeLayoutCells(0, view, s.width, s.height);
            std::vector<ViewRect> rects;
            for (int k = 0; k < cells.count; ++k) rects.push_back(cells.cells[k].rect);
            ExpectClearedExactlyOutside(rects, s.width, s.height, "composite");
        }
        // These two views take their cells from WallCompositeCells, the only list here that
        // includes the panorama strip.
        for (int view : {VIEW_PANORAMA_2RECT, VIEW_PANORAMA_3RECT}) {
            const LayoutCells cells = dewarping::WallCompositeCells(view, s.width, s.height);
            std::vector<ViewRect> rects;
            for (int k = 0; k < cells.count; ++k) rects.push_back(cells.cells[k].rect);
            ExpectClearedExactlyOutside(rects, s.width, s.height, "wall");
        }
    }
}

}  // namespace
