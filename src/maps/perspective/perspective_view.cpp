// Perspective rectangle builder: writes the table entries of one virtual
// pan/tilt/zoom camera's rectangle and records its outline on the fisheye.
//
// Parameters -> validate -> precompute -> fill. The view's grid nodes (every
// g-th view pixel, plus the view's right and bottom edges where g does not
// divide the size) are projected exactly through the lens model on the
// calling thread; the band workers then fill each tile through the
// homography of its four nodes, one band of tile rows per thread, each band
// writing only its own table rows. Entries are 1/32 pixel or whole input
// pixels (effective-width space, columns stretched back by the scale factor
// in maximum-resolution mode). The outline is the ring of border nodes,
// clockwise as the view is seen, first point repeated.
#include "maps/perspective/perspective_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lens/builtin_lens.h"
#include "maps/perspective/calibrated_view.h"
#include "maps/perspective/grid_step.h"
#include "maps/perspective/lens_projection.h"
#include "maps/perspective/tile_fill.h"
#include "remap/band_runner.h"

namespace dewarping {
namespace {

// Grid storage of one call; node (i, j) at i * nodesAcross + j.
struct ProjectionGrid {
    float x[kGridNodeLimit];
    float y[kGridNodeLimit];
};

void ClearRect(RemapTable& table, const ViewRect& rect, int rw, int rh) {
    for (int r = rect.y; r < rect.y + rh; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * table.width + rect.x;
        std::fill(table.xTable.begin() + row, table.xTable.begin() + row + rw, 0);
        std::fill(table.yTable.begin() + row, table.yTable.begin() + row + rw, 0);
    }
}

// The rectangle lies inside the table and the table inside its arrays.
bool FitsTable(const RemapTable& table, const ViewRect& rect, int rw, int rh) {
    if (table.width <= 0 || table.height <= 0) return false;
    const std::size_t need = static_cast<std::size_t>(table.width) * table.height;
    if (table.xTable.size() < need || table.yTable.size() < need) return false;
    return rect.x >= 0 && rect.y >= 0 && rw <= table.width - rect.x && rh <= table.height - rect.y;
}

bool UsableCamera(const tagPTZ_VALUE& camera) {
    return std::isfinite(camera.pan) && std::isfinite(camera.tilt) && std::isfinite(camera.zoom) &&
           camera.zoom > 0;
}

// Node column j's view column: every g-th pixel, the last node on the edge.
int NodeOffset(int index, int step, int size) { return std::min(index * step, size); }

void AppendOutline(SubViewOutline& outline, const ProjectionGrid& grid, const GridShape& s) {
    const int c = s.tilesAcross;
    const int r = s.tilesDown;
    const int across = s.NodesAcross();
    auto add = [&](int i, int j) {
        outline.x.push_back(grid.x[i * across + j]);
        outline.y.push_back(grid.y[i * across + j]);
    };
    outline.x.reserve(2 * (c + r) + 1);
    outline.y.reserve(2 * (c + r) + 1);
    for (int j = 0; j < c; ++j) add(0, j);
    for (int i = 0; i < r; ++i) add(i, c);
    for (int j = c; j > 0; --j) add(r, j);
    for (int i = r; i >= 0; --i) add(i, 0);
}

}  // namespace

bool BuildPerspectiveView(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, int viewWidth, int viewHeight,
                          const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                          EntryUnit encoding, int subView) {
    return BuildPerspectiveView(state, table, stretch, scale, inputWidth, inputHeight, viewWidth,
                                viewHeight, camera, rect, position, encoding, subView,
                                BandOptions{});
}

bool BuildPerspectiveView(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, int viewWidth, int viewHeight,
                          const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                          EntryUnit encoding, int subView, const BandOptions& bands) {
    if (rect.width <= 0 || rect.height <= 0 || viewWidth <= 0 || viewHeight <= 0) return false;
    if (subView < 0 || subView >= kMaxSubViews) return false;
    if (!FitsTable(table, rect, viewWidth, viewHeight)) return false;

    SubViewOutline& outline = state.outlines[subView];
    outline.x.clear();
    outline.y.clear();

    if (position < POSITION_CEILING || position > POSITION_WALL) return false;
    const GridShape shape = ChooseGrid(viewWidth, viewHeight);

    // A camera that cannot be projected (an unclamped preset: zoom 0,
    // negative or not finite, pan or tilt not finite), a frame too small to
    // hold a bilinear neighbourhood, or a scale factor that cannot stretch:
    // the view shows black.
    const bool usableScale = !stretch || (std::isfinite(scale) && scale > 0);
    if (!UsableCamera(camera) || inputWidth < 2 || inputHeight < 2 || !usableScale) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return false;
    }
    if (state.lens.calibrated) {
        // The lens is in the real frame's pixels: undo the effective width.
        const int realWidth =
            stretch ? static_cast<int>(std::lround(static_cast<double>(inputWidth) * scale))
                    : inputWidth;
        return BuildCalibratedPerspectiveView(state, table, realWidth, inputHeight, viewWidth,
                                              viewHeight, camera, rect, position, encoding,
                                              subView, bands);
    }
    const PanTiltRanges ranges = PanTiltRange(inputWidth, viewWidth, camera.zoom);
    if (!std::isfinite(ranges.pixelSize) || ranges.pixelSize <= 0) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return false;
    }

    // A rectangle of a single column or row has no interior to fit; it is
    // left black rather than stale. Where a rectangle lies in the output has
    // nothing to do with the input's size.
    if (rect.x + rect.width <= 1 || rect.y + rect.height <= 1) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return true;
    }

    // Finite but huge pan or tilt can still overflow the angles.
    const ViewAngles angles = ViewOrientation(position, camera, ranges);
    if (!std::isfinite(angles.azimuth) || !std::isfinite(angles.side) ||
        !std::isfinite(angles.elevation)) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return false;
    }
    // The nodes go through the built-in lens of the input size.
    const LensProjector lens =
        MakeLensProjector(angles, ranges, PerspectiveLens(inputWidth, inputHeight));
    ProjectionGrid grid;
    const int g = shape.step;
    const int across = shape.NodesAcross();
    for (int i = 0; i < shape.NodesDown(); ++i) {
        const float v = static_cast<float>(NodeOffset(i, g, viewHeight) - viewHeight / 2);
        for (int j = 0; j < across; ++j) {
            const float u = static_cast<float>(NodeOffset(j, g, viewWidth) - viewWidth / 2);
            lens.Project(u, v, grid.x[i * across + j], grid.y[i * across + j]);
        }
    }

    const TileFillParams params = {grid.x,
                                   grid.y,
                                   inputWidth,
                                   inputHeight,
                                   table.width,
                                   table.height,
                                   rect.x,
                                   rect.y,
                                   viewWidth,
                                   viewHeight,
                                   table.xTable.data(),
                                   table.yTable.data(),
                                   shape.tilesAcross,
                                   g,
                                   scale};
    // Bands of whole tile rows: 12 tile rows on 15 processors give 12
    // bands of one row, 20 give 15 bands of one or two.
    RunBands(shape.tilesDown, TileWorkerFor(encoding, stretch), &params, bands);

    AppendOutline(outline, grid, shape);
    return true;
}

}  // namespace dewarping
