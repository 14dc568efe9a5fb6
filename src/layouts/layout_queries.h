// Layout facts the host's calls ask for, read from the view descriptors:
// which camera serves which sub-view, which sub-view lies under a point of
// the output, and whose outlines describe a view's sub-views. Pure functions
// of the view type, the mounting and sizes.
#pragma once

#include "views/ptz.h"

namespace dewarping {

// Cameras of compositeState. Ceiling and floor: quad 0-3, single rectangle 7,
// 360 + 3 rectangles 4-6, 360 + 8 rectangles 8-15. Wall: the single
// rectangle only.
CameraRange CompositeCameraRange(int position, int view);

// Cameras of wallState: panorama + 2 rectangles 0-1, panorama + 3
// rectangles 2-4, whatever the mounting.
CameraRange WallCameraRange(int view);

// The sub-view under output point (x, y) of an outputWidth x outputHeight
// frame showing `view`. Returns false when the query is refused (point off
// the output, or a view without sub-view routing); otherwise sets index to
// the sub-view (0 or more) or to a negative value where no perspective
// sub-view lies (panorama, overview, columns and rows no cell covers).
bool SubViewIndexAt(int view, int outputWidth, int outputHeight, int x, int y, int& index);

// Which outline list holds the outlines of a view's sub-views.
enum class OutlineOwner {
    kNone,         // the view has no perspective sub-views for this mounting
    kBadPosition,  // the mounting position is not one of the three
    kComposite,    // compositeState.mapState
    kWall,         // wallState.mapState
};

struct OutlineSource {
    OutlineOwner owner = OutlineOwner::kNone;
    int count = 0;  // sub-view indices 0 ... count - 1
};

OutlineSource BorderOutlineSource(int position, int view);

}  // namespace dewarping
