// Single-cell rebuilds after a PTZ move: the cell of the moved camera is
// taken from the view's descriptor, placed on the output as the full layout
// step places it, and rebuilt alone. The ready flag is left alone: the rest
// of the table still matches the view.
#include "dewarping.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "maps/perspective/perspective_view.h"

namespace dewarping {

bool RebuildSubView(CompositeViewState& state, Filter filter, int subView, bool stretch,
                    float scale, int viewType, int inputWidth, int inputHeight, int outputWidth,
                    int outputHeight, RemapTable& table) {
    // The working rectangles: the four quadrants, whatever is rebuilt.
    const int w2 = outputWidth / 2, h2 = outputHeight / 2;
    state.quadRects[0] = {0, 0, w2, h2};
    state.quadRects[1] = {w2, 0, w2, h2};
    state.quadRects[2] = {0, h2, w2, h2};
    state.quadRects[3] = {w2, h2, w2, h2};

    const int position = state.position;
    if (position < POSITION_CEILING || position > POSITION_WALL) return true;
    const ViewLayout* layout = FindViewLayout(viewType);
    // Views of other families, and views the mounting cannot show, have no
    // composite camera to rebuild.
    if (layout == nullptr || layout->family != ViewFamily::kComposite ||
        !AllowsMounting(*layout, position)) {
        return true;
    }
    const CellEntry* cell = PerspectiveCell(*layout, subView);
    if (cell == nullptr) return false;
    const ViewRect rect = PlaceRect(cell->place, outputWidth, outputHeight);

    // The rectangle is kept where the host's other calls look for it: the
    // whole-output cell as the working rectangle, a quadrant in its quadrant
    // slot (already set above), any other cell in the first slot.
    ViewRect* kept = &state.quadRects[0];
    if (cell->place.columns == 1 && cell->place.rows == 1) {
        kept = &state.subViewRect;
    } else if (cell->place.columns == 2 && cell->place.rows == 2) {
        kept = &state.quadRects[cell->place.row * 2 + cell->place.column];
    }
    *kept = rect;

    BuildPerspectiveView(state.mapState, table, stretch, scale, inputWidth, inputHeight, rect.width,
                         rect.height, state.cameras[cell->camera], *kept, position,
                         CellUnit(*layout, filter), subView);
    return true;
}

bool RebuildWallSubView(WallCompositeState& state, Filter filter, int subView, bool stretch,
                        float scale, int viewType, int inputWidth, int inputHeight, int outputWidth,
                        int outputHeight, RemapTable& table) {
    const ViewLayout* layout = FindViewLayout(viewType);
    if (layout == nullptr || layout->family != ViewFamily::kWall) return false;
    const CellEntry* cell = PerspectiveCell(*layout, subView);
    if (cell == nullptr) return false;
    state.subViewRect = PlaceRect(cell->place, outputWidth, outputHeight);
    BuildPerspectiveView(state.mapState, table, stretch, scale, inputWidth, inputHeight,
                         state.subViewRect.width, state.subViewRect.height,
                         state.cameras[cell->camera], state.subViewRect, state.position,
                         CellUnit(*layout, filter), subView);
    return true;
}

}  // namespace dewarping
