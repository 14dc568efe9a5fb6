// Temporary stand-in until the perspective builder lands: the rectangle gets
// the no-source pair, so every view stays buildable and black.
#include "maps/perspective/perspective_view.h"

namespace dewarping {

bool BuildPerspectiveView(PerspectiveMapState& state, RemapTable& table, bool, float, int,
                          int, int viewWidth, int viewHeight, const tagPTZ_VALUE&,
                          const ViewRect& rect, int, int, int subView) {
    if (viewWidth <= 0 || viewHeight <= 0) return false;
    state.outlines[subView].x.clear();
    state.outlines[subView].y.clear();
    for (int r = rect.y; r < rect.y + viewHeight; ++r) {
        for (int c = rect.x; c < rect.x + viewWidth; ++c) {
            table.xTable[static_cast<std::size_t>(r) * table.width + c] = 0;
            table.yTable[static_cast<std::size_t>(r) * table.width + c] = 0;
        }
    }
    return true;
}

bool RebuildSubView(CompositeViewState&, int, bool, float, int, int, int, int, int,
                    RemapTable&) {
    return true;
}

}  // namespace dewarping
