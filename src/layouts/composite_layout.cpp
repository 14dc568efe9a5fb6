// Composite layout step: the ceiling and floor composites (quad, single
// rectangle, overview + 3 rectangles, 3 x 3 grid around an overview) and the
// wall single rectangle. Each cell of the view's cell list is handed to its
// builder through the state's working rectangle; what the cells leave over
// (the remainder columns and rows of the grid) becomes no-source. The table
// is marked ready only after a view was laid out completely.
#include "layouts/layout_cells.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "maps/panorama/panorama_maps.h"
#include "maps/perspective/perspective_view.h"

namespace dewarping {

void BuildCompositeLayout(CompositeViewState& state, Filter filter, RemapTable& table, bool stretch,
                          float scale, int viewType, int inputWidth, int effectiveWidth,
                          int inputHeight, int outputWidth, int outputHeight, bool keepAspect) {
    const LayoutCells cells =
        CompositeLayoutCells(state.position, viewType, outputWidth, outputHeight);
    if (cells.count == 0 || !OutputFitsTable(table, outputWidth, outputHeight)) return;
    const EntryUnit perspective = CellUnit(*FindViewLayout(viewType), filter);

    ClearUncovered(table, outputWidth, outputHeight, cells);
    // The perspective cells are built together, after the overview: they
    // cover other entries than it does, and their tiles and rows share the
    // band pool as one list.
    PerspectiveRect perspectives[kMaxLayoutCells];
    int perspectiveCount = 0;
    for (int k = 0; k < cells.count; ++k) {
        const LayoutCell& cell = cells.cells[k];
        state.subViewRect = cell.rect;
        if (cell.content == CellKind::kOverview) {
            // The overview shows the real frame, so it steps over the input
            // width, not the effective one. A cell of no pixels writes nothing.
            const EntryUnit encoding = UnitOf(filter);
            if (keepAspect) {
                const ViewRect picture = FitPicture(cell.rect, inputWidth, inputHeight);
                ClearAround(table, cell.rect, picture);
                BuildOverviewMap(picture, inputWidth, inputHeight, table, encoding);
            } else {
                BuildOverviewMap(state.subViewRect, inputWidth, inputHeight, table, encoding);
            }
        } else {
            PerspectiveRect& p = perspectives[perspectiveCount++];
            p.camera = state.cameras[cell.camera];
            p.rect = cell.rect;
            p.viewWidth = cell.rect.width;
            p.viewHeight = cell.rect.height;
            p.subView = cell.subView;
        }
    }
    BuildPerspectiveViews(state.mapState, table, stretch, scale, effectiveWidth, inputHeight,
                          perspectives, perspectiveCount, state.position, perspective);
    table.ready = true;
}

bool BuildFittedWholeFrame(RemapTable& table, int inputWidth, int inputHeight, int outputWidth,
                           int outputHeight) {
    if (!OutputFitsTable(table, outputWidth, outputHeight)) return false;
    const ViewRect whole{0, 0, outputWidth, outputHeight};
    const ViewRect picture = FitPicture(whole, inputWidth, inputHeight);
    ClearUncovered(table, outputWidth, outputHeight, &picture, 1);
    BuildOverviewMap(picture, inputWidth, inputHeight, table, EntryUnit::kWholePixel);
    table.ready = true;
    return true;
}

}  // namespace dewarping
