// Cell lists of the composite views and the clearing of what they leave
// uncovered. Cells are w x h with w and h the output size divided by the grid
// (truncating), so when the size is not a multiple of the grid the last
// columns and rows belong to no cell.
#include "maps/panorama/layout_cells.h"

#include <algorithm>
#include <cstddef>

#include "dewarping.h"

namespace dewarping {
namespace {

void Add(LayoutCells& list, int x, int y, int w, int h, CellContent content, int camera,
         int subView) {
    LayoutCell& cell = list.cells[list.count++];
    cell.rect = {x, y, w, h};
    cell.content = content;
    cell.camera = camera;
    cell.subView = subView;
}

void AddPerspective(LayoutCells& list, int x, int y, int w, int h, int camera, int subView) {
    Add(list, x, y, w, h, CellContent::kPerspective, camera, subView);
}

void AddOverview(LayoutCells& list, int x, int y, int w, int h) {
    Add(list, x, y, w, h, CellContent::kOverview, -1, -1);
}

}  // namespace

LayoutCells CompositeLayoutCells(int position, int viewType, int width, int height) {
    LayoutCells list;
    if (position == POSITION_WALL) {
        // The wall shows only the single rectangle here, with the composite
        // state's camera 7.
        if (viewType == VIEW_SINGLE_RECTANGLE) AddPerspective(list, 0, 0, width, height, 7, 0);
        return list;
    }
    if (position != POSITION_CEILING && position != POSITION_FLOOR) return list;

    switch (viewType) {
        case VIEW_QUAD: {
            const int w = width / 2, h = height / 2;
            AddPerspective(list, 0, 0, w, h, 0, 0);
            AddPerspective(list, w, 0, w, h, 1, 1);
            AddPerspective(list, 0, h, w, h, 2, 2);
            AddPerspective(list, w, h, w, h, 3, 3);
            break;
        }
        case VIEW_SINGLE_RECTANGLE:
            AddPerspective(list, 0, 0, width, height, 7, 0);
            break;
        case VIEW_360_3RECT: {
            const int w = width / 2, h = height / 2;
            AddOverview(list, 0, 0, w, h);
            AddPerspective(list, w, 0, w, h, 4, 0);
            AddPerspective(list, 0, h, w, h, 5, 1);
            AddPerspective(list, w, h, w, h, 6, 2);
            break;
        }
        case VIEW_360_8RECT: {
            // A 3 x 3 grid around the overview; cameras 8 ... 15 row by row.
            const int w = width / 3, h = height / 3;
            int camera = 8, subView = 0;
            for (int row = 0; row < 3; ++row) {
                for (int col = 0; col < 3; ++col) {
                    if (row == 1 && col == 1) {
                        AddOverview(list, w, h, w, h);
                    } else {
                        AddPerspective(list, col * w, row * h, w, h, camera++, subView++);
                    }
                }
            }
            break;
        }
        default:
            break;
    }
    return list;
}

LayoutCells WallCompositeCells(int viewType, int width, int height) {
    LayoutCells list;
    if (viewType != VIEW_PANORAMA_2RECT && viewType != VIEW_PANORAMA_3RECT) return list;
    const int strip = static_cast<int>(height * 0.5);
    Add(list, 0, 0, width, strip, CellContent::kWallStrip, -1, -1);
    const int y = height / 2, h = height / 2;
    if (viewType == VIEW_PANORAMA_2RECT) {
        const int w = width / 2;
        AddPerspective(list, 0, y, w, h, 0, 0);
        AddPerspective(list, w, y, w, h, 1, 1);
    } else {
        const int w = width / 3;
        AddPerspective(list, 0, y, w, h, 2, 0);
        AddPerspective(list, w, y, w, h, 3, 1);
        AddPerspective(list, 2 * w, y, w, h, 4, 2);
    }
    return list;
}

bool OutputFitsTable(const RemapTable& table, int width, int height) {
    if (width < 0 || height < 0 || width != table.width || height > table.height) return false;
    const std::size_t entries = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return entries <= table.xTable.size() && entries <= table.yTable.size();
}

// Row by row, the row is walked from the left: a column inside a rectangle
// jumps to the farthest right end of the rectangles that hold it, a column
// outside all of them clears up to the next rectangle's left edge. That is a
// few steps per rectangle and row instead of a test per pixel and rectangle
// (which cost as much as building the perspective cells of a view).
void ClearUncovered(RemapTable& table, int width, int height, const ViewRect* covered,
                    int coveredCount) {
    for (int row = 0; row < height; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        long long column = 0;
        while (column < width) {
            long long coveredTo = column;  // right end of the rectangles holding `column`
            long long nextStart = width;   // left edge of the next rectangle to the right
            for (int k = 0; k < coveredCount; ++k) {
                const ViewRect& r = covered[k];
                if (r.width <= 0 || r.height <= 0) continue;
                if (row < r.y ||
                    static_cast<long long>(row) >= static_cast<long long>(r.y) + r.height) {
                    continue;
                }
                const long long x0 = r.x;
                const long long x1 = x0 + r.width;
                if (x0 <= column && column < x1) {
                    coveredTo = std::max(coveredTo, x1);
                } else if (x0 > column) {
                    nextStart = std::min(nextStart, x0);
                }
            }
            if (coveredTo > column) {
                column = coveredTo;
                continue;
            }
            const std::size_t first = base + static_cast<std::size_t>(column);
            const std::size_t last = base + static_cast<std::size_t>(nextStart);
            std::fill(table.xTable.begin() + first, table.xTable.begin() + last, 0);
            std::fill(table.yTable.begin() + first, table.yTable.begin() + last, 0);
            column = nextStart;
        }
    }
}

void ClearUncovered(RemapTable& table, int width, int height, const LayoutCells& cells) {
    ViewRect rects[kMaxLayoutCells];
    for (int k = 0; k < cells.count; ++k) rects[k] = cells.cells[k].rect;
    ClearUncovered(table, width, height, rects, cells.count);
}

}  // namespace dewarping
