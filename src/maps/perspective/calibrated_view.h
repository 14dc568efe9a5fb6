// Perspective rectangles through a calibrated lens: the same virtual
// pan/tilt/zoom cameras as the built-in model, their rays turned by the mount
// rotation into the lens frame, then mapped by the lens onto the input.
//
// The view is projected exactly on a grid of every kCalibratedGridStep-th
// pixel; each tile is filled through the projective map of its four nodes
// (the square-to-quad map in closed form), checked against the exact
// projection at its centre and edge middles. A tile that misses by more than
// kCalibratedTileTolerance input pixels there, or whose corners lie far
// outside the frame (near the lens's back, where the mapping bends fast), is
// split in four, those five points becoming the quadrants' corners, up to
// kCalibratedSplits times; what still misses is projected exactly at every
// pixel. The 0.1 tolerance leaves room for the interior (at most 0.12 px
// measured, tests/maps/perspective/calibrated_view_test.cpp) under the 0.25
// pixel the views promise.
#pragma once

#include "dewarping.h"
#include "maps/perspective/lens_projection.h"
#include "plan/sampling.h"
#include "remap/band_runner.h"
#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

constexpr int kCalibratedGridStep = 16;
constexpr double kCalibratedTileTolerance = 0.1;
constexpr int kCalibratedSplits = 2;

// The exact projection of one view: view offsets (u, v) from the view centre
// to input pixels through the mount rotation and the lens.
struct CalibratedProjector {
    double m[9] = {};  // mount * view rotation, columns scaled by k, k and R
    const Lens* lens = nullptr;

    void Project(double u, double v, double& x, double& y) const {
        const double px = m[0] * u + m[1] * v + m[2];
        const double py = m[3] * u + m[4] * v + m[5];
        const double pz = m[6] * u + m[7] * v + m[8];
        lens->RayToInput(px, py, pz, x, y);
    }
};

// The pan/tilt ranges of a view through this lens (its half field).
PanTiltRanges CalibratedRanges(const LensSetting& setting, int inputWidth, int rw, double zoom);

// The projector of a camera; the setting must outlive it.
CalibratedProjector MakeCalibratedProjector(const LensSetting& setting, int position,
                                            const tagPTZ_VALUE& camera,
                                            const PanTiltRanges& ranges);

// Writes the entries of one rectangle through state.lens (calibrated) and
// records its outline (input pixels of the real frame). The caller has
// checked the rectangle against the table and the sub-view index. False,
// with the rectangle cleared, for a camera or frame it cannot project.
bool BuildCalibratedPerspectiveView(PerspectiveMapState& state, RemapTable& table, int inputWidth,
                                    int inputHeight, int viewWidth, int viewHeight,
                                    const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                                    EntryUnit encoding, int subView, const BandOptions& bands);

}  // namespace dewarping
