// Cell lists of the composite views, placed from the view descriptors, and
// the clearing of what they leave uncovered. Cells are w x h with w and h the
// output size divided by the grid (truncating), so when the size is not a
// multiple of the grid the last columns and rows belong to no cell.
#include "layouts/layout_cells.h"

#include <algorithm>
#include <cstddef>

namespace dewarping {

LayoutCells PlaceCells(const ViewLayout& layout, int width, int height) {
    LayoutCells list;
    int subView = 0;
    for (int k = 0; k < layout.cellCount; ++k) {
        const CellEntry& entry = layout.cells[k];
        LayoutCell& cell = list.cells[list.count++];
        cell.rect = PlaceRect(entry.place, width, height);
        cell.content = entry.kind;
        cell.camera = entry.camera;
        cell.subView = entry.kind == CellKind::kPerspective ? subView++ : -1;
    }
    return list;
}

LayoutCells CompositeLayoutCells(int position, int viewType, int width, int height) {
    const ViewLayout* layout = FindViewLayout(viewType);
    if (layout == nullptr || layout->family != ViewFamily::kComposite ||
        !AllowsMounting(*layout, position)) {
        return {};
    }
    return PlaceCells(*layout, width, height);
}

LayoutCells WallCompositeCells(int viewType, int width, int height) {
    const ViewLayout* layout = FindViewLayout(viewType);
    if (layout == nullptr || layout->family != ViewFamily::kWall) return {};
    return PlaceCells(*layout, width, height);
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

void ClearAround(RemapTable& table, const ViewRect& cell, const ViewRect& inner) {
    const std::size_t stride = static_cast<std::size_t>(table.width);
    auto clear = [&](int row, int from, int to) {
        if (to <= from) return;
        const std::size_t first = static_cast<std::size_t>(row) * stride + from;
        const std::size_t last = static_cast<std::size_t>(row) * stride + to;
        std::fill(table.xTable.begin() + first, table.xTable.begin() + last, 0);
        std::fill(table.yTable.begin() + first, table.yTable.begin() + last, 0);
    };
    for (int row = cell.y; row < cell.y + cell.height; ++row) {
        if (row < inner.y || row >= inner.y + inner.height) {
            clear(row, cell.x, cell.x + cell.width);
        } else {
            clear(row, cell.x, inner.x);
            clear(row, inner.x + inner.width, cell.x + cell.width);
        }
    }
}

}  // namespace dewarping
