// The view table. Cells are listed in build order; perspective cells take
// consecutive cameras of their family state, so sub-view i is camera
// first + i (the PTZ calls and presets rely on it).
//
//   quad           2 x 2, cameras 0-3
//   single rect    the whole output, camera 7, any mounting, always bilinear
//   360 + 3        overview in the upper left quadrant, cameras 4-6
//   360 + 8        3 x 3 around the overview, cameras 8-15 row by row
//   panorama + 2/3 wall strip over the upper half, 2 (cameras 0-1) or 3
//                  (cameras 2-4) rectangles in the lower half
//   panoramas      one map over the output; the double panorama covers rows
//                  0 ... 2 * (H / 2) - 1
#include "layouts/view_layouts.h"

#include <iterator>

namespace dewarping {
namespace {

constexpr CellEntry Cell(CellKind kind, int columns, int rows, int column, int row, int camera = -1,
                        int columnSpan = 1, int rowSpan = 1) {
    CellEntry c{};
    c.kind = kind;
    c.place.columns = columns;
    c.place.rows = rows;
    c.place.column = column;
    c.place.row = row;
    c.place.columnSpan = columnSpan;
    c.place.rowSpan = rowSpan;
    c.camera = camera;
    return c;
}

constexpr CellEntry Rect(int columns, int rows, int column, int row, int camera) {
    return Cell(CellKind::kPerspective, columns, rows, column, row, camera);
}

constexpr CellKind kP = CellKind::kPerspective;
constexpr CellKind kO = CellKind::kOverview;
// Whether a view samples bilinear whatever the quality, or as the quality picks.
constexpr bool kAlwaysBilinear = true;
constexpr bool kByQuality = false;

// One row per view: view, mountings, family, pass, sampling, hit rule, hit
// offset, cell count, cells.
// clang-format off
const ViewLayout kLayouts[] = {
    {VIEW_360, kAnyMounting, ViewFamily::kWholeFrame, LayoutPass::kWholeCircle,
     kAlwaysBilinear, SubViewHit::kNoSubView, 0, 0, {}},
    {VIEW_SINGLE_PANORAMA, kWallOnly, ViewFamily::kPanorama, LayoutPass::kWallPanorama,
     kByQuality, SubViewHit::kNoSubView, 0, 1,
     {Cell(CellKind::kWallPanorama, 1, 1, 0, 0)}},
    {VIEW_DOUBLE_PANORAMA, kCeilingOrFloor, ViewFamily::kPanorama, LayoutPass::kDoublePanorama,
     kByQuality, SubViewHit::kNoSubView, 0, 1,
     {Cell(CellKind::kDoublePanorama, 1, 2, 0, 0, -1, 1, 2)}},
    {VIEW_QUAD, kCeilingOrFloor, ViewFamily::kComposite, LayoutPass::kComposite,
     kByQuality, SubViewHit::kQuadrants, 0, 4,
     {Rect(2, 2, 0, 0, 0), Rect(2, 2, 1, 0, 1), Rect(2, 2, 0, 1, 2), Rect(2, 2, 1, 1, 3)}},
    {VIEW_SINGLE_RECTANGLE, kAnyMounting, ViewFamily::kComposite, LayoutPass::kComposite,
     kAlwaysBilinear, SubViewHit::kWhole, 0, 1, {Rect(1, 1, 0, 0, 7)}},
    {VIEW_360_3RECT, kCeilingOrFloor, ViewFamily::kComposite, LayoutPass::kComposite,
     kByQuality, SubViewHit::kQuadrants, -1, 4,
     {Cell(kO, 2, 2, 0, 0), Rect(2, 2, 1, 0, 4), Rect(2, 2, 0, 1, 5), Rect(2, 2, 1, 1, 6)}},
    {VIEW_PANORAMA_2RECT, kWallOnly, ViewFamily::kWall, LayoutPass::kWallComposite,
     kByQuality, SubViewHit::kQuadrants, -2, 3,
     {Cell(CellKind::kWallStrip, 1, 2, 0, 0), Rect(2, 2, 0, 1, 0), Rect(2, 2, 1, 1, 1)}},
    {VIEW_360_8RECT, kCeilingOrFloor, ViewFamily::kComposite, LayoutPass::kComposite,
     kByQuality, SubViewHit::kCells, 0, 9,
     {Cell(kP, 3, 3, 0, 0, 8), Cell(kP, 3, 3, 1, 0, 9), Cell(kP, 3, 3, 2, 0, 10),
      Cell(kP, 3, 3, 0, 1, 11), Cell(kO, 3, 3, 1, 1), Cell(kP, 3, 3, 2, 1, 12),
      Cell(kP, 3, 3, 0, 2, 13), Cell(kP, 3, 3, 1, 2, 14), Cell(kP, 3, 3, 2, 2, 15)}},
    {VIEW_PANORAMA_3RECT, kWallOnly, ViewFamily::kWall, LayoutPass::kWallComposite,
     kByQuality, SubViewHit::kCells, 0, 4,
     {Cell(CellKind::kWallStrip, 1, 2, 0, 0), Rect(3, 2, 0, 1, 2), Rect(3, 2, 1, 1, 3),
      Rect(3, 2, 2, 1, 4)}},
};
// clang-format on

}  // namespace

const ViewLayout* FindViewLayout(int view) {
    for (const ViewLayout& layout : kLayouts) {
        if (layout.view == view) return &layout;
    }
    return nullptr;
}

const ViewLayout* ViewLayoutsBegin() { return std::begin(kLayouts); }
const ViewLayout* ViewLayoutsEnd() { return std::end(kLayouts); }

ViewRect PlaceRect(const GridPlace& place, int width, int height) {
    const int w = width / place.columns;
    const int h = height / place.rows;
    return {place.column * w, place.row * h, place.columnSpan * w, place.rowSpan * h};
}

ViewRect FitPicture(const ViewRect& cell, int pictureWidth, int pictureHeight) {
    if (cell.width <= 0 || cell.height <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
        return cell;
    }
    // Cross products in 64 bits; the rounded side is at least one pixel.
    const long long across = static_cast<long long>(cell.width) * pictureHeight;
    const long long down = static_cast<long long>(cell.height) * pictureWidth;
    ViewRect r = cell;
    if (across > down) {  // the cell is wider than the picture
        r.width = static_cast<int>((down + pictureHeight / 2) / pictureHeight);
        if (r.width < 1) r.width = 1;
    } else if (across < down) {
        r.height = static_cast<int>((across + pictureWidth / 2) / pictureWidth);
        if (r.height < 1) r.height = 1;
    }
    r.x = cell.x + (cell.width - r.width) / 2;
    r.y = cell.y + (cell.height - r.height) / 2;
    return r;
}

int PerspectiveCellCount(const ViewLayout& layout) {
    int count = 0;
    for (int k = 0; k < layout.cellCount; ++k) count += layout.cells[k].kind == kP;
    return count;
}

const CellEntry* PerspectiveCell(const ViewLayout& layout, int subView) {
    if (subView < 0) return nullptr;
    for (int k = 0; k < layout.cellCount; ++k) {
        if (layout.cells[k].kind != kP) continue;
        if (subView-- == 0) return &layout.cells[k];
    }
    return nullptr;
}

}  // namespace dewarping
