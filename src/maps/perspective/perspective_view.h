// Perspective rectangles: virtual pan/tilt/zoom cameras. The lens model is
// projected exactly at the nodes of a coarse grid; tiles between nodes are
// filled through homographies on the band threads.
#pragma once

#include "dewarping.h"
#include "plan/sampling.h"
#include "remap/band_runner.h"
#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

// Writes the table entries of one perspective rectangle (rect, of size
// viewWidth x viewHeight) in the given encoding and records its outline in
// state.outlines[subView]. With a calibrated lens in state.lens the view
// projects through it and the mount rotation (maps/perspective/
// calibrated_view.h), in the real frame's pixels, without the stretch. inputWidth is the effective width; stretch/scale
// map it back to the real one. False when the rectangle could not be
// projected: nothing written for arguments it cannot place, the rectangle
// cleared to no-source for a camera, frame or scale it cannot project.
bool BuildPerspectiveView(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, int viewWidth, int viewHeight,
                          const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                          EntryUnit encoding, int subView);

// The same with the band runner's knobs (tests pick processor counts); the
// entries written never depend on them.
bool BuildPerspectiveView(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, int viewWidth, int viewHeight,
                          const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                          EntryUnit encoding, int subView, const BandOptions& bands);

// One rectangle of a multi-cell build: what BuildPerspectiveView takes per
// rectangle.
struct PerspectiveRect {
    tagPTZ_VALUE camera = {};
    ViewRect rect;
    int viewWidth = 0;
    int viewHeight = 0;
    int subView = -1;
};

// Builds several rectangles of one table (cells that do not overlap) as
// BuildPerspectiveView builds each, the same entries and outlines, but with
// the tiles of every cell fitted in one band split and their rows filled in
// another, so that a view of many small cells keeps every processor busy.
// Returns how many cells BuildPerspectiveView would have answered true for.
int BuildPerspectiveViews(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, const PerspectiveRect* cells,
                          int count, int position, EntryUnit encoding);
int BuildPerspectiveViews(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, const PerspectiveRect* cells,
                          int count, int position, EntryUnit encoding, const BandOptions& bands);

}  // namespace dewarping
