// The state of each view family: its virtual cameras, its lens circle and
// the working rectangles of its layout. The engine owns one of each; the
// layout steps and map builders receive them by reference.
#pragma once

#include <vector>

#include "dewarping.h"
#include "lens/lens.h"
#include "lens/mounting.h"

namespace dewarping {

constexpr double kPi = 3.141592653589793;

// A rectangle of the output (and so of the table), in output pixels.
struct ViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where one perspective rectangle looks on the fisheye image: its projected
// border nodes, clockwise, first point repeated at the end. Effective-width
// input pixels.
struct SubViewOutline {
    std::vector<float> x;
    std::vector<float> y;
};

constexpr int kMaxSubViews = 9;

// The lens the views project through once the host has set one, with the
// mount rotation that turns the views' nominal rays into the lens frame.
// calibrated false: the built-in model (lens/builtin_lens.h), exactly as
// specified, and lens and mount unused.
struct LensSetting {
    bool calibrated = false;
    Lens lens;
    Rotation mount;
};

// The perspective cells' lens and the outlines the builder records.
struct PerspectiveMapState {
    LensSetting lens;
    SubViewOutline outlines[kMaxSubViews];
};

constexpr int kCompositeCameraCount = 16;
constexpr int kWallCameraCount = 5;

// Quad, single rectangle, 360 + 3 and 360 + 8 rectangles.
// Cameras 0-3 quad, 4-6 3rect, 7 single rectangle, 8-15 8rect (the view
// layouts, src/layouts/view_layouts.cpp, assign them).
struct CompositeViewState {
    PerspectiveMapState mapState;
    int position = POSITION_CEILING;
    ViewRect subViewRect;
    ViewRect quadRects[4];
    tagPTZ_VALUE cameras[kCompositeCameraCount] = {};
};

// Double panorama (ceiling, floor) and single panorama (wall).
struct PanoramaState {
    FisheyeCircle circle;  // the image circle the panoramas unroll (lens/lens.h)
    LensSetting lens;      // a calibrated lens replaces the circle
    int position = POSITION_CEILING;
    double referenceAngle = kPi;  // the table is built starting at this angle
    double panAngle = kPi;        // radians; turned at render time
};

// Wall composites: panorama strip over 2 or 3 rectangles.
// Cameras 0-1 panorama + 2 rectangles, 2-4 panorama + 3 rectangles (as the
// view layouts assign them).
struct WallCompositeState {
    PerspectiveMapState mapState;
    FisheyeCircle circle;
    int position = POSITION_CEILING;
    ViewRect subViewRect;
    tagPTZ_VALUE cameras[kWallCameraCount] = {};
};

// Default cameras: for ceiling and floor every composite camera, for wall
// only camera 7 (the single rectangle). The two integers are left alone.
void ResetCompositeCameras(CompositeViewState& state, int position);
void ResetWallCameras(WallCompositeState& state);

}  // namespace dewarping
