// Cell lists of the composite views and the clearing of what they leave
// uncovered. Cells are w x h with w and h the output size divided by the grid
// (truncating), so when the size is not a multiple of the grid the last
// columns and rows belong to no cell.
#include "maps/panorama/layout_cells.h"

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

bool Inside(const ViewRect& r, int column, int row) {
    return column >= r.x && column < r.x + r.width && row >= r.y && row < r.y + r.height;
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

void ClearUncovered(RemapTable& table, int width, int height, const ViewRect* covered,
                    int coveredCount) {
    for (int row = 0; row < height; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int column = 0; column < width; ++column) {
            bool hit = false;
            for (int k = 0; k < coveredCount && !hit; ++k) hit = Inside(covered[k], column, row);
            if (!hit) {
                table.xTable[base + static_cast<std::size_t>(column)] = 0;
                table.yTable[base + static_cast<std::size_t>(column)] = 0;
            }
        }
    }
}

void ClearUncovered(RemapTable& table, int width, int height, const LayoutCells& cells) {
    ViewRect rects[kMaxLayoutCells];
    for (int k = 0; k < cells.count; ++k) rects[k] = cells.cells[k].rect;
    ClearUncovered(table, width, height, rects, cells.count);
}

}  // namespace dewarping
