// Layout steps: cut the output into the cells of the view's descriptor, call
// each cell's map builder, and mark the table ready once a whole view is
// built. Cells whose camera cannot be projected come out black (the
// perspective builder clears them); that is the view's picture, not a
// failure, so the steps have no result.
#pragma once

#include "plan/sampling.h"
#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

// Ceiling/floor quad, single rectangle, 360+3, 360+8; the wall single rectangle.
// With keepAspect the overview keeps the frame's aspect inside its cell
// (FitPicture), black around it; without, it fills the cell.
void BuildCompositeLayout(CompositeViewState& state, Filter filter, RemapTable& table, bool stretch,
                          float scale, int viewType, int inputWidth, int effectiveWidth,
                          int inputHeight, int outputWidth, int outputHeight,
                          bool keepAspect = false);

// VIEW_360 of a frame into an output of another aspect: the frame scaled
// into FitPicture of the whole output by the overview's stepping, the
// margins no-source. False when the table cannot hold the output.
bool BuildFittedWholeFrame(RemapTable& table, int inputWidth, int inputHeight, int outputWidth,
                           int outputHeight);

// Wall panorama strip over 2 or 3 perspective rectangles.
void BuildWallComposite(WallCompositeState& state, Filter filter, RemapTable& table, bool stretch,
                        float scale, int viewType, int effectiveWidth, int inputHeight,
                        int outputWidth, int outputHeight);

// viewType VIEW_SINGLE_PANORAMA (wall) or VIEW_DOUBLE_PANORAMA (ceiling/floor).
void BuildPanorama(PanoramaState& state, Filter filter, RemapTable& table, bool stretch,
                   float scale, int viewType, int inputWidth, int inputHeight, int outputWidth,
                   int outputHeight);

// Rebuilds one sub-view of the ceiling/floor composites or the single
// rectangle after its camera moved. Leaves the table's ready flag alone.
// False for a sub-view the view does not have.
bool RebuildSubView(CompositeViewState& state, Filter filter, int subView, bool stretch,
                    float scale, int viewType, int inputWidth, int inputHeight, int outputWidth,
                    int outputHeight, RemapTable& table);

// The same for sub-view `subView` of a wall composite: its cell becomes the
// state's working rectangle and is rebuilt. False for a view or sub-view
// without a wall camera.
bool RebuildWallSubView(WallCompositeState& state, Filter filter, int subView, bool stretch,
                        float scale, int viewType, int inputWidth, int inputHeight, int outputWidth,
                        int outputHeight, RemapTable& table);

}  // namespace dewarping
