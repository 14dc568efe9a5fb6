// Panorama layout step: one panorama map covers the whole output. The wall
// single panorama fills every row; the double panorama fills rows
// 0 ... 2 * (H / 2) - 1, so an odd height's last row becomes no-source. The
// table is marked ready whatever was built (with no map for the mounting the
// whole output is no-source): no later rebuild could build more. An output
// the table cannot hold is not built at all.
#include "dewarping.h"
#include "maps/panorama/layout_cells.h"
#include "maps/panorama/layouts.h"
#include "maps/panorama/panorama_maps.h"

namespace dewarping {

bool BuildPanorama(PanoramaState& state, RemapTable& table, bool stretch, float scale, int kind,
                   int inputWidth, int inputHeight, int outputWidth, int outputHeight) {
    if (!OutputFitsTable(table, outputWidth, outputHeight)) return true;
    const EntryEncoding encoding = EncodingForQuality(state.quality);

    ViewRect covered{0, 0, 0, 0};
    if (kind == 1) {
        covered = {0, 0, outputWidth, outputHeight};
        BuildWallPanoramaMap(table, state.circle, outputWidth, outputHeight, encoding, stretch,
                             scale);
    } else if (kind == 2 &&
               (state.position == POSITION_CEILING || state.position == POSITION_FLOOR)) {
        covered = {0, 0, outputWidth, 2 * (outputHeight / 2)};
        const PanoramaMounting mounting = state.position == POSITION_CEILING
                                              ? PanoramaMounting::kCeiling
                                              : PanoramaMounting::kFloor;
        BuildDoublePanoramaMap(table, state.circle, outputWidth, outputHeight, inputWidth,
                               inputHeight, mounting, encoding, stretch, scale);
    }
    ClearUncovered(table, outputWidth, outputHeight, &covered, 1);
    table.ready = true;
    return true;
}

}  // namespace dewarping
