// One descriptor per view type: the mountings that can show it, its cells
// (what fills each, where it lies as a function of the output size, which
// camera of its view state serves it), the remap pass that draws it and how
// that pass samples. The layout steps, the single-cell rebuild of a moved
// camera, the camera slots of the PTZ calls and the display queries all read
// these entries; a new view is one more entry.
#pragma once

#include "dewarping.h"
#include "plan/sampling.h"
#include "views/view_state.h"

namespace dewarping {

enum class CellKind {
    kPerspective,     // a virtual camera's rectangle (BuildPerspectiveView)
    kOverview,        // the whole input frame scaled into the cell
    kWallStrip,       // the wall panorama strip on top of the wall composites
    kWallPanorama,    // the wall single panorama over the whole output
    kDoublePanorama,  // the two stacked strips of the ceiling/floor panorama
};

// Which view state holds a view's cameras and outlines.
enum class ViewFamily {
    kWholeFrame,  // no table, no cameras
    kComposite,   // compositeState
    kWall,        // wallState
    kPanorama,    // panoramaState
};

// The remap pass that draws a view.
enum class LayoutPass { kWholeCircle, kComposite, kWallComposite, kDoublePanorama, kWallPanorama };

// How a point of the output finds its sub-view (GetSubViewIndex).
enum class SubViewHit {
    kNoSubView,  // -1 anywhere
    kWhole,      // 0 anywhere
    kQuadrants,  // 2 x 2 by integer halves, the odd row and column going to the
                 // lower and right halves; quadrant number plus hitOffset
    kCells,      // the perspective cell holding the point, -1 where none does
};

// A cell's place on a grid of columns x rows equal cells of (W / columns) x
// (H / rows) pixels, spanning columnSpan x rowSpan of them. Integer division,
// so the columns and rows a size leaves over belong to no cell.
struct GridPlace {
    int columns = 1;
    int rows = 1;
    int column = 0;
    int row = 0;
    int columnSpan = 1;
    int rowSpan = 1;
};

struct CellEntry {
    CellKind kind = CellKind::kPerspective;
    GridPlace place;
    int camera = -1;  // index into the family state's cameras; -1 if none
};

constexpr int kMaxLayoutCells = 9;

constexpr unsigned MountingBit(int position) { return 1u << position; }
constexpr unsigned kCeilingOrFloor = MountingBit(POSITION_CEILING) | MountingBit(POSITION_FLOOR);
constexpr unsigned kAnyMounting = kCeilingOrFloor | MountingBit(POSITION_WALL);
constexpr unsigned kWallOnly = MountingBit(POSITION_WALL);

struct ViewLayout {
    int view = -1;           // eView
    unsigned mountings = 0;  // MountingBit of each position that can show it
    ViewFamily family = ViewFamily::kWholeFrame;
    LayoutPass pass = LayoutPass::kWholeCircle;
    bool bilinearAlways = false;  // bilinear whatever the quality picks
    SubViewHit hit = SubViewHit::kNoSubView;
    int hitOffset = 0;  // kQuadrants: quadrants before the first perspective one
    int cellCount = 0;  // in build order
    CellEntry cells[kMaxLayoutCells];
};

// The descriptor of a view type, or null for a value that is none.
const ViewLayout* FindViewLayout(int view);

// Every descriptor, for the tests that check the table as a whole.
const ViewLayout* ViewLayoutsBegin();
const ViewLayout* ViewLayoutsEnd();

inline bool AllowsMounting(const ViewLayout& layout, int position) {
    return position >= POSITION_CEILING && position <= POSITION_WALL &&
           (layout.mountings & MountingBit(position)) != 0;
}

// The output rectangle of a place for a width x height output.
ViewRect PlaceRect(const GridPlace& place, int width, int height);

// The largest rectangle of a pictureWidth : pictureHeight aspect inside
// `cell`, centred (the odd pixel of a margin going right and down): where
// the overview of a frame set as a tagFrame shows the whole input without
// stretching it. The cell itself when the aspects agree to the pixel, or
// when either size is not positive.
ViewRect FitPicture(const ViewRect& cell, int pictureWidth, int pictureHeight);

// Perspective cells: how many, and the cell of sub-view `subView` (0-based
// among them, in build order); null when out of range.
int PerspectiveCellCount(const ViewLayout& layout);
const CellEntry* PerspectiveCell(const ViewLayout& layout, int subView);

// The filter a view samples with when the host's quality picks `chosen`.
inline Filter ViewFilter(const ViewLayout& layout, Filter chosen) {
    return layout.bilinearAlways ? Filter::kBilinear : chosen;
}

// The unit a perspective cell of this view is built in.
inline EntryUnit CellUnit(const ViewLayout& layout, Filter chosen) {
    return UnitOf(ViewFilter(layout, chosen));
}

}  // namespace dewarping
