// Camera slots and hit-testing from the view descriptors.
//
// The 2 x 2 views route a point by quadrant (W/2, H/2 with integer halves;
// the lower and right halves take the odd row and column), and the overview
// and panorama quarters answer negative values by offsetting the quadrant
// number. The 3 x 3 view and the wall view with three rectangles route by
// the cells their layouts build (W/3 x H/3, and W/3 x H/2 under the
// panorama), so columns and rows left over by the integer division answer -1
// like every part without a perspective camera.
#include "layouts/layout_queries.h"

#include "dewarping.h"
#include "layouts/view_layouts.h"

namespace dewarping {
namespace {

// The cameras of a layout's perspective cells, consecutive in build order.
CameraRange RangeOf(const ViewLayout& layout) {
    const CellEntry* first = PerspectiveCell(layout, 0);
    if (first == nullptr) return {};
    return {first->camera, PerspectiveCellCount(layout)};
}

// 0 upper left, 1 upper right, 2 lower left, 3 lower right, -1 for a row
// off the output. x is inside the output.
int Quadrant(int outputWidth, int outputHeight, int x, int y) {
    const int w2 = outputWidth / 2;
    const int h2 = outputHeight / 2;
    const int column = x < w2 ? 0 : 1;
    if (y >= 0 && y < h2) return column;
    if (y >= h2 && y < outputHeight) return 2 + column;
    return -1;
}

bool Inside(const ViewRect& r, int x, int y) {
    return x >= r.x && y >= r.y &&
           static_cast<long long>(x) < static_cast<long long>(r.x) + r.width &&
           static_cast<long long>(y) < static_cast<long long>(r.y) + r.height;
}

// The sub-view of the perspective cell holding (x, y), -1 where none does.
int CellIndex(const ViewLayout& layout, int outputWidth, int outputHeight, int x, int y) {
    int subView = 0;
    for (int k = 0; k < layout.cellCount; ++k) {
        const CellEntry& cell = layout.cells[k];
        if (cell.kind != CellKind::kPerspective) continue;
        if (Inside(PlaceRect(cell.place, outputWidth, outputHeight), x, y)) return subView;
        ++subView;
    }
    return -1;
}

}  // namespace

CameraRange CompositeCameraRange(int position, int view) {
    const ViewLayout* layout = FindViewLayout(view);
    if (layout == nullptr || layout->family != ViewFamily::kComposite ||
        !AllowsMounting(*layout, position)) {
        return {};
    }
    return RangeOf(*layout);
}

CameraRange WallCameraRange(int view) {
    const ViewLayout* layout = FindViewLayout(view);
    if (layout == nullptr || layout->family != ViewFamily::kWall) return {};
    return RangeOf(*layout);
}

bool SubViewIndexAt(int view, int outputWidth, int outputHeight, int x, int y, int& index) {
    const bool xInside = x >= 0 && x < outputWidth;
    const bool yInside = y >= 0 && y < outputHeight;
    if (!xInside && !yInside) return false;
    const ViewLayout* layout = FindViewLayout(view);
    if (layout == nullptr) return false;
    // The views answering the same everywhere need only one coordinate on
    // the output; the others route by column and need x on it.
    switch (layout->hit) {
        case SubViewHit::kNoSubView:
            index = -1;
            return true;
        case SubViewHit::kWhole:
            index = 0;
            return true;
        case SubViewHit::kQuadrants:
            if (!xInside) return false;
            index = Quadrant(outputWidth, outputHeight, x, y) + layout->hitOffset;
            return true;
        case SubViewHit::kCells:
            if (!xInside) return false;
            index = CellIndex(*layout, outputWidth, outputHeight, x, y);
            return true;
    }
    return false;
}

OutlineSource BorderOutlineSource(int position, int view) {
    if (position < POSITION_CEILING || position > POSITION_WALL) {
        return {OutlineOwner::kBadPosition, 0};
    }
    const ViewLayout* layout = FindViewLayout(view);
    if (layout == nullptr || !AllowsMounting(*layout, position)) return {};
    const int count = PerspectiveCellCount(*layout);
    if (count == 0) return {};
    if (layout->family == ViewFamily::kComposite) return {OutlineOwner::kComposite, count};
    if (layout->family == ViewFamily::kWall) return {OutlineOwner::kWall, count};
    return {};
}

}  // namespace dewarping
