// The cells of each composite view: where each rectangle lies in the output,
// what fills it and with which camera, in build order. The layout steps build
// from these lists, and everything of the output that no cell covers is set
// to the no-source pair so that no entry of an earlier view survives.
#pragma once

#include "layouts/view_layouts.h"
#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

// A descriptor cell placed on an output of a given size.
struct LayoutCell {
    ViewRect rect;  // output pixels
    CellKind content = CellKind::kPerspective;
    int camera = -1;   // index into the view state's cameras; -1 if none
    int subView = -1;  // 0-based among the view's perspective cells; -1 if none
};

struct LayoutCells {
    LayoutCell cells[kMaxLayoutCells];
    int count = 0;  // 0: the step has nothing to build for this view
};

// The cells of a view's descriptor for a width x height output.
LayoutCells PlaceCells(const ViewLayout& layout, int width, int height);

// Ceiling and floor composites (quad, single rectangle, 360 + 3, 360 + 8) and
// the wall single rectangle, for an output of width x height; empty for a
// view of another family or a mounting that cannot show it.
LayoutCells CompositeLayoutCells(int position, int viewType, int width, int height);

// Wall composites: the panorama strip, then 2 or 3 rectangles below it.
// Cameras index the wall state's five cameras. The mounting is not asked.
LayoutCells WallCompositeCells(int viewType, int width, int height);

// True when a width x height output can be written through the table: the
// width is the table's row stride and both arrays hold every entry.
bool OutputFitsTable(const RemapTable& table, int width, int height);

// Sets every entry of the width x height output that lies in none of the
// given rectangles to the no-source pair (0, 0).
void ClearUncovered(RemapTable& table, int width, int height, const ViewRect* covered,
                    int coveredCount);
void ClearUncovered(RemapTable& table, int width, int height, const LayoutCells& cells);

// Sets the entries of `cell` that lie outside `inner` (a rectangle inside
// it) to the no-source pair. The table must hold the cell.
void ClearAround(RemapTable& table, const ViewRect& cell, const ViewRect& inner);

}  // namespace dewarping
