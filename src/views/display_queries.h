// Display-space arithmetic: which perspective sub-view lies under a point of
// the output, whose outline describes a sub-view on the fisheye image, and
// the pan and tilt that aim a camera at a point of the fisheye image. Pure
// functions of sizes, view type and mounting position.
#pragma once

namespace dewarping {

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

// Pan and tilt (fractions, as a camera stores them) that look at point
// (x, y) of a width x height fisheye image for the given mounting and zoom.
// Ceiling: pan 0 straight above the centre, growing clockwise; tilt 0 at the
// centre, growing outwards. Floor mirrors the pan and inverts the tilt. Wall:
// 0.5, 0.5 at the centre, pan growing to the right, tilt upwards.
void PanTiltFromInputPoint(int width, int height, int x, int y, int position, double zoom,
                           double& pan, double& tilt);

}  // namespace dewarping
