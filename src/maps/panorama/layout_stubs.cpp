// Temporary stand-ins until the layout steps land.
#include "maps/panorama/layouts.h"

namespace dewarping {

// Reports success but leaves the table's entries and ready flag as they were, so callers cannot
// take true as ready.
bool BuildCompositeLayout(CompositeViewState&, RemapTable&, bool, float, int, int, int, int,
                          int, int) {
    return true;
}
bool BuildWallComposite(WallCompositeState&, RemapTable&, bool, float, int, int, int, int,
                        int) {
    return true;
}
bool BuildPanorama(PanoramaState&, RemapTable& table, bool, float, int, int, int, int, int) {
    // Only the flag changes; the entries keep their earlier contents.
    table.ready = true;
    return true;
}
// True even for an empty rectangle, with nothing written.
bool BuildOverviewMap(const ViewRect&, int, int, RemapTable&, EntryEncoding) { return true; }

}  // namespace dewarping
