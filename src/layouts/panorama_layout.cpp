// Panorama layout step: one panorama map covers the view's one cell. The wall
// single panorama fills every row; the double panorama fills rows
// 0 ... 2 * (H / 2) - 1, so an odd height's last row becomes no-source. The
// table is marked ready whatever was built (with no map for the mounting the
// whole output is no-source): no later rebuild could build more. An output
// the table cannot hold is not built at all.
#include "dewarping.h"
#include "layouts/layout_cells.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "maps/panorama/panorama_maps.h"

namespace dewarping {

void BuildPanorama(PanoramaState& state, Filter filter, RemapTable& table, bool stretch,
                   float scale, int viewType, int inputWidth, int inputHeight, int outputWidth,
                   int outputHeight) {
    if (!OutputFitsTable(table, outputWidth, outputHeight)) return;
    const EntryUnit encoding = UnitOf(filter);

    // The double panorama unrolls the ring the way up the mounting gives, so
    // it needs a ceiling or floor mounting; the wall panorama needs none.
    const ViewLayout* layout = FindViewLayout(viewType);
    const bool upright = state.position == POSITION_CEILING || state.position == POSITION_FLOOR;
    ViewRect covered{0, 0, 0, 0};
    if (layout != nullptr && layout->family == ViewFamily::kPanorama) {
        const CellEntry& cell = layout->cells[0];
        if (cell.kind == CellKind::kWallPanorama) {
            covered = PlaceRect(cell.place, outputWidth, outputHeight);
            if (state.lens.calibrated) {
                BuildWallPanoramaLensMap(table, state.lens, covered.width, covered.height,
                                         encoding);
            } else {
                BuildWallPanoramaMap(table, state.circle, covered.width, covered.height, encoding,
                                     stretch, scale);
            }
        } else if (cell.kind == CellKind::kDoublePanorama && upright) {
            // The two strips of H / 2 rows each: an odd height's last row is
            // left to the clearing below.
            covered = PlaceRect(cell.place, outputWidth, outputHeight);
            covered.height = 2 * (outputHeight / 2);
            const PanoramaMounting mounting = state.position == POSITION_CEILING
                                                  ? PanoramaMounting::kCeiling
                                                  : PanoramaMounting::kFloor;
            if (state.lens.calibrated) {
                BuildDoublePanoramaLensMap(table, state.lens, outputWidth, outputHeight,
                                           inputWidth, inputHeight, mounting, encoding);
            } else {
                BuildDoublePanoramaMap(table, state.circle, outputWidth, outputHeight,
                                       inputWidth, inputHeight, mounting, encoding, stretch,
                                       scale);
            }
        }
    }
    ClearUncovered(table, outputWidth, outputHeight, &covered, 1);
    table.ready = true;
}

}  // namespace dewarping
