// The view table as a whole: cells tile the output without overlap, camera
// slots stay inside their state and never collide between views, and the
// display queries route every pixel to the cell that covers it.
#include "layouts/view_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layouts/layout_queries.h"

namespace dewarping {
namespace {

struct Size {
    int width, height;
};

// Multiples of every grid (2 x 2, 3 x 3, 3 x 2 and the strip's halves) and
// sizes that leave remainder columns and rows.
const Size kExact[] = {{6, 6}, {12, 18}, {36, 24}};
const Size kRagged[] = {{7, 5}, {13, 11}, {1, 1}, {2, 3}, {641, 7}};

std::string Name(const ViewLayout& layout, Size s) {
    return "view " + std::to_string(layout.view) + " at " + std::to_string(s.width) + "x" +
           std::to_string(s.height);
}

// How many cells cover each pixel; -1 marks a cell reaching off the output.
std::vector<int> Coverage(const ViewLayout& layout, Size s, bool& inside) {
    std::vector<int> count(static_cast<size_t>(s.width) * s.height, 0);
    inside = true;
    for (int k = 0; k < layout.cellCount; ++k) {
        const ViewRect r = PlaceRect(layout.cells[k].place, s.width, s.height);
        if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || r.x + r.width > s.width ||
            r.y + r.height > s.height) {
            inside = false;
            continue;
        }
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) ++count[size_t(y) * s.width + x];
    }
    return count;
}

TEST(ViewLayouts, CellsTileTheOutputWithoutOverlap) {
    for (const ViewLayout* l = ViewLayoutsBegin(); l != ViewLayoutsEnd(); ++l) {
        if (l->cellCount == 0) continue;  // the whole frame needs no table
        for (const Size s : kExact) {
            bool inside = false;
            const std::vector<int> count = Coverage(*l, s, inside);
            EXPECT_TRUE(inside) << Name(*l, s);
            for (size_t i = 0; i < count.size(); ++i) {
                ASSERT_EQ(count[i], 1) << Name(*l, s) << " pixel " << i;
            }
        }
        // Other sizes: nothing off the output, nothing covered twice; what is
        // left over lies in the last columns or rows the grids cannot split.
        for (const Size s : kRagged) {
            bool inside = false;
            const std::vector<int> count = Coverage(*l, s, inside);
            EXPECT_TRUE(inside) << Name(*l, s);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    const int c = count[size_t(y) * s.width + x];
                    ASSERT_LE(c, 1) << Name(*l, s) << " at " << x << "," << y;
                    if (c == 0) {
                        ASSERT_TRUE(x >= s.width - 2 || y >= s.height - 2)
                            << Name(*l, s) << " hole at " << x << "," << y;
                    }
                }
        }
    }
}

TEST(ViewLayouts, CameraSlotsFitTheirStateAndNeverCollide) {
    std::vector<int> owner[2] = {std::vector<int>(kCompositeCameraCount, -1),
                                 std::vector<int>(kWallCameraCount, -1)};
    for (const ViewLayout* l = ViewLayoutsBegin(); l != ViewLayoutsEnd(); ++l) {
        const bool hasCameras =
            l->family == ViewFamily::kComposite || l->family == ViewFamily::kWall;
        std::vector<int>& slots = owner[l->family == ViewFamily::kWall ? 1 : 0];
        const CellEntry* first = PerspectiveCell(*l, 0);
        for (int sub = 0; sub < PerspectiveCellCount(*l); ++sub) {
            const CellEntry* cell = PerspectiveCell(*l, sub);
            ASSERT_TRUE(hasCameras) << "view " << l->view;
            ASSERT_GE(cell->camera, 0) << "view " << l->view;
            ASSERT_LT(cell->camera, static_cast<int>(slots.size())) << "view " << l->view;
            // Sub-view i is camera first + i: the PTZ calls and presets count so.
            EXPECT_EQ(cell->camera, first->camera + sub) << "view " << l->view;
            EXPECT_EQ(slots[cell->camera], -1)
                << "view " << l->view << " shares camera " << cell->camera << " with view "
                << slots[cell->camera];
            slots[cell->camera] = l->view;
        }
        for (int k = 0; k < l->cellCount; ++k) {
            if (l->cells[k].kind != CellKind::kPerspective) {
                EXPECT_EQ(l->cells[k].camera, -1) << "view " << l->view;
            }
        }
        // The host's calls see the same cameras.
        for (int position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
            const CameraRange range = l->family == ViewFamily::kWall
                                          ? WallCameraRange(l->view)
                                          : CompositeCameraRange(position, l->view);
            const bool shown = l->family == ViewFamily::kWall || AllowsMounting(*l, position);
            EXPECT_EQ(range.count, shown ? PerspectiveCellCount(*l) : 0) << "view " << l->view;
            if (range.count > 0) {
                EXPECT_EQ(range.first, first->camera);
            }
        }
    }
}

// Every pixel of a perspective cell routes to that cell's sub-view, every
// pixel of another cell to a negative value, and the outlines are counted
// the same.
TEST(ViewLayouts, DisplayQueriesAgreeWithTheCells) {
    for (const ViewLayout* l = ViewLayoutsBegin(); l != ViewLayoutsEnd(); ++l) {
        for (const Size s : {Size{36, 24}, Size{13, 11}, Size{641, 7}}) {
            int subView = 0;
            for (int k = 0; k < l->cellCount; ++k) {
                const CellEntry& cell = l->cells[k];
                const bool perspective = cell.kind == CellKind::kPerspective;
                const ViewRect r = PlaceRect(cell.place, s.width, s.height);
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x) {
                        int index = 99;
                        ASSERT_TRUE(SubViewIndexAt(l->view, s.width, s.height, x, y, index))
                            << Name(*l, s);
                        if (perspective) {
                            ASSERT_EQ(index, subView) << Name(*l, s) << " at " << x << "," << y;
                        } else {
                            ASSERT_LT(index, 0) << Name(*l, s) << " at " << x << "," << y;
                        }
                    }
                subView += perspective;
            }
        }
        for (int position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
            const OutlineSource source = BorderOutlineSource(position, l->view);
            EXPECT_EQ(source.count, AllowsMounting(*l, position) ? PerspectiveCellCount(*l) : 0)
                << "view " << l->view << " mounting " << position;
        }
    }
}

}  // namespace
}  // namespace dewarping
