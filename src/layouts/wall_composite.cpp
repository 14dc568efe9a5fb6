// Wall composite layout step: the wall panorama strip over the top half of
// the output and two or three perspective rectangles in the bottom half. The
// cameras of the view are first held to tilts in [-1, 1]. The strip's entries
// are raw positions (the wall composite pass tests them against the frame);
// whatever the cells leave over (an odd last row, the remainder columns of
// the bottom half) becomes no-source.
#include <algorithm>

#include "layouts/layout_cells.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "maps/panorama/panorama_maps.h"
#include "maps/perspective/perspective_view.h"

namespace dewarping {

void BuildWallComposite(WallCompositeState& state, Filter filter, RemapTable& table, bool stretch,
                        float scale, int viewType, int effectiveWidth, int inputHeight,
                        int outputWidth, int outputHeight) {
    const LayoutCells cells = WallCompositeCells(viewType, outputWidth, outputHeight);
    if (cells.count == 0 || !OutputFitsTable(table, outputWidth, outputHeight)) return;
    const EntryUnit perspective = CellUnit(*FindViewLayout(viewType), filter);

    for (int k = 0; k < cells.count; ++k) {
        const LayoutCell& cell = cells.cells[k];
        if (cell.content != CellKind::kPerspective) continue;
        double& tilt = state.cameras[cell.camera].tilt;
        tilt = std::min(std::max(tilt, -1.0), 1.0);
    }

    ClearUncovered(table, outputWidth, outputHeight, cells);
    for (int k = 0; k < cells.count; ++k) {
        const LayoutCell& cell = cells.cells[k];
        if (cell.content == CellKind::kWallStrip) {
            const EntryUnit strip = UnitOf(filter);
            if (state.mapState.lens.calibrated) {
                BuildWallPanoramaLensMap(table, state.mapState.lens, cell.rect.width,
                                         cell.rect.height, strip);
            } else {
                BuildWallPanoramaMap(table, state.circle, cell.rect.width, cell.rect.height, strip,
                                     stretch, scale);
            }
        } else {
            state.subViewRect = cell.rect;
            BuildPerspectiveView(state.mapState, table, stretch, scale, effectiveWidth, inputHeight,
                                 cell.rect.width, cell.rect.height, state.cameras[cell.camera],
                                 state.subViewRect, state.position, perspective, cell.subView);
        }
    }
    table.ready = true;
}

}  // namespace dewarping
