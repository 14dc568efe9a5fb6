// Perspective rectangle builder: writes the table entries of one virtual
// pan/tilt/zoom camera's rectangle and records its outline on the fisheye.
//
// Parameters -> validate -> precompute -> fill. The view's grid nodes (every
// g-th view pixel, plus the view's right and bottom edges where g does not
// divide the size) are projected exactly through the lens model on the
// calling thread. The fill runs on the band workers in two splits: first
// every tile's homography is fitted to its four nodes and inverted, one
// list of tiles shared out over the threads; then every view row is
// written through the maps of the tiles it crosses, one list of rows. The
// rectangles of a whole view go through the same two splits together, so
// eight small cells cost two waits for the pool, not sixteen, and no thread
// idles for want of a tile row. Entries are 1/32 pixel or whole input pixels
// (effective-width space, columns stretched back by the scale factor in
// maximum-resolution mode); a pixel's entry depends only on its tile's
// nodes, never on the split. The outline is the ring of border nodes,
// clockwise as the view is seen, first point repeated.
#include "maps/perspective/perspective_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// One rectangle whose nodes were projected, waiting for its fill. Its tiles
// and rows are numbered on from those of the cells before it.
struct GridCell {
    ProjectionGrid grid;
    GridShape shape;
    ViewRect rect;
    int viewWidth = 0;
    int viewHeight = 0;
    int firstTile = 0;
    int firstRow = 0;
};

// The fill of a batch of cells: tiles fitted by the first band split, rows
// filled by the second.
struct BatchFill {
    const GridCell* cells;
    int count;
    TileMap* maps;  // one per tile, in the cells' tile numbering
    int inputWidth;
    int inputHeight;
    int tableWidth;
    std::int32_t* xTable;
    std::int32_t* yTable;
    float scale;
};

// The cell holding item `index` of a numbering whose cell c starts at
// first(c); cells are in increasing order of it.
template <class First>
int CellOf(const BatchFill& f, int index, int from, First first) {
    int c = from;
    while (c + 1 < f.count && first(f.cells[c + 1]) <= index) ++c;
    return c;
}

std::uint32_t FitTiles(const BandJob* job) {
    const BatchFill& f = *static_cast<const BatchFill*>(job->params);
    int c = 0;
    for (int t = job->firstRow; t < job->endRow;) {
        c = CellOf(f, t, c, [](const GridCell& g) { return g.firstTile; });
        const GridCell& cell = f.cells[c];
        const int cellEnd = cell.firstTile + cell.shape.tilesAcross * cell.shape.tilesDown;
        const int end = std::min(job->endRow, cellEnd);
        MapTiles(cell.grid.x, cell.grid.y, cell.shape.tilesAcross, cell.shape.step, cell.viewWidth,
                 cell.viewHeight, t - cell.firstTile, end - t, f.maps + t);
        t = end;
    }
    return 0;
}

template <EntryUnit kUnit, bool kScaled>
std::uint32_t FillRows(const BandJob* job) {
    const BatchFill& f = *static_cast<const BatchFill*>(job->params);
    int c = 0;
    for (int r = job->firstRow; r < job->endRow; ++r) {
        c = CellOf(f, r, c, [](const GridCell& g) { return g.firstRow; });
        const GridCell& cell = f.cells[c];
        const int y = r - cell.firstRow;
        const int g = cell.shape.step;
        const std::size_t row =
            static_cast<std::size_t>(cell.rect.y + y) * f.tableWidth + cell.rect.x;
        std::int32_t* xs = f.xTable + row;
        std::int32_t* ys = f.yTable + row;
        const TileMap* maps = f.maps + cell.firstTile + (y / g) * cell.shape.tilesAcross;
        for (int j = 0; j < cell.shape.tilesAcross; ++j) {
            const int x0 = j * g;
            const int x1 = std::min(x0 + g, cell.viewWidth);
            if (maps[j].usable) {
                FillRowSpan<kUnit, kScaled>(maps[j].m, y, f.scale, f.inputWidth, f.inputHeight,
                                            xs, ys, x0, x1);
            } else {
                std::fill(xs + x0, xs + x1, 0);
                std::fill(ys + x0, ys + x1, 0);
            }
        }
    }
    return 0;
}

BandWorker RowFillerFor(EntryUnit encoding, bool stretch) {
    if (encoding == EntryUnit::kSubpixel) {
        return stretch ? FillRows<EntryUnit::kSubpixel, true> : FillRows<EntryUnit::kSubpixel, false>;
    }
    return stretch ? FillRows<EntryUnit::kWholePixel, true> : FillRows<EntryUnit::kWholePixel, false>;
}

// What became of one cell before any fill.
enum class CellStart {
    kGrid,        // nodes projected into the GridCell: fill it, then true
    kFalse,       // handled (nothing written, or cleared, or built another way): false
    kTrue,        // handled: true
};

// Checks one cell, clears its outline, and either handles it at once (the
// refusals, the black rectangles, a calibrated lens's own build) or projects
// its grid nodes into `out`.
CellStart StartCell(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                    int inputWidth, int inputHeight, int viewWidth, int viewHeight,
                    const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                    EntryUnit encoding, int subView, const BandOptions& bands, GridCell& out) {
    if (rect.width <= 0 || rect.height <= 0 || viewWidth <= 0 || viewHeight <= 0) {
        return CellStart::kFalse;
    }
    if (subView < 0 || subView >= kMaxSubViews) return CellStart::kFalse;
    if (!FitsTable(table, rect, viewWidth, viewHeight)) return CellStart::kFalse;

    SubViewOutline& outline = state.outlines[subView];
    outline.x.clear();
    outline.y.clear();

    if (position < POSITION_CEILING || position > POSITION_WALL) return CellStart::kFalse;
    const GridShape shape = ChooseGrid(viewWidth, viewHeight);

    // A camera that cannot be projected (an unclamped preset: zoom 0,
    // negative or not finite, pan or tilt not finite), a frame too small to
    // hold a bilinear neighbourhood, or a scale factor that cannot stretch:
    // the view shows black.
    const bool usableScale = !stretch || (std::isfinite(scale) && scale > 0);
    if (!UsableCamera(camera) || inputWidth < 2 || inputHeight < 2 || !usableScale) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return CellStart::kFalse;
    }
    if (state.lens.calibrated) {
        // The lens is in the real frame's pixels: undo the effective width.
        const int realWidth =
            stretch ? static_cast<int>(std::lround(static_cast<double>(inputWidth) * scale))
                    : inputWidth;
        return BuildCalibratedPerspectiveView(state, table, realWidth, inputHeight, viewWidth,
                                              viewHeight, camera, rect, position, encoding,
                                              subView, bands)
                   ? CellStart::kTrue
                   : CellStart::kFalse;
    }
    const PanTiltRanges ranges = PanTiltRange(inputWidth, viewWidth, camera.zoom);
    if (!std::isfinite(ranges.pixelSize) || ranges.pixelSize <= 0) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return CellStart::kFalse;
    }

    // A rectangle of a single column or row has no interior to fit; it is
    // left black rather than stale. Where a rectangle lies in the output has
    // nothing to do with the input's size.
    if (rect.x + rect.width <= 1 || rect.y + rect.height <= 1) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return CellStart::kTrue;
    }

    // Finite but huge pan or tilt can still overflow the angles.
    const ViewAngles angles = ViewOrientation(position, camera, ranges);
    if (!std::isfinite(angles.azimuth) || !std::isfinite(angles.side) ||
        !std::isfinite(angles.elevation)) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return CellStart::kFalse;
    }
    // The nodes go through the built-in lens of the input size.
    const LensProjector lens =
        MakeLensProjector(angles, ranges, PerspectiveLens(inputWidth, inputHeight));
    const int g = shape.step;
    const int across = shape.NodesAcross();
    for (int i = 0; i < shape.NodesDown(); ++i) {
        const float v = static_cast<float>(NodeOffset(i, g, viewHeight) - viewHeight / 2);
        for (int j = 0; j < across; ++j) {
            const float u = static_cast<float>(NodeOffset(j, g, viewWidth) - viewWidth / 2);
            lens.Project(u, v, out.grid.x[i * across + j], out.grid.y[i * across + j]);
        }
    }
    out.shape = shape;
    out.rect = rect;
    out.viewWidth = viewWidth;
    out.viewHeight = viewHeight;
    return CellStart::kGrid;
}

// Fills the projected cells: every tile fitted, then every row written.
// Tiles and rows are split over the band pool as one list each; the entries
// of a pixel depend only on its tile's nodes.
void FillCells(GridCell* cells, int count, RemapTable& table, bool stretch, float scale,
               int inputWidth, int inputHeight, EntryUnit encoding, const BandOptions& bands) {
    int tiles = 0;
    int rows = 0;
    for (int c = 0; c < count; ++c) {
        cells[c].firstTile = tiles;
        cells[c].firstRow = rows;
        tiles += cells[c].shape.tilesAcross * cells[c].shape.tilesDown;
        rows += cells[c].viewHeight;
    }
    std::unique_ptr<TileMap[]> maps(new TileMap[static_cast<std::size_t>(tiles)]);
    const BatchFill fill = {cells,        count, maps.get(), inputWidth,
                            inputHeight,  table.width, table.xTable.data(),
                            table.yTable.data(), scale};
    RunBands(tiles, FitTiles, &fill, bands);
    RunBands(rows, RowFillerFor(encoding, stretch), &fill, bands);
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
    std::unique_ptr<GridCell> cell(new GridCell);
    const CellStart start =
        StartCell(state, table, stretch, scale, inputWidth, inputHeight, viewWidth, viewHeight,
                  camera, rect, position, encoding, subView, bands, *cell);
    if (start != CellStart::kGrid) return start == CellStart::kTrue;
    FillCells(cell.get(), 1, table, stretch, scale, inputWidth, inputHeight, encoding, bands);
    AppendOutline(state.outlines[subView], cell->grid, cell->shape);
    return true;
}

int BuildPerspectiveViews(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, const PerspectiveRect* cells,
                          int count, int position, EntryUnit encoding) {
    return BuildPerspectiveViews(state, table, stretch, scale, inputWidth, inputHeight, cells,
                                 count, position, encoding, BandOptions{});
}

int BuildPerspectiveViews(PerspectiveMapState& state, RemapTable& table, bool stretch, float scale,
                          int inputWidth, int inputHeight, const PerspectiveRect* cells,
                          int count, int position, EntryUnit encoding, const BandOptions& bands) {
    if (count <= 0) return 0;
    std::unique_ptr<GridCell[]> grids(new GridCell[static_cast<std::size_t>(count)]);
    std::unique_ptr<int[]> subViews(new int[static_cast<std::size_t>(count)]);
    int gridded = 0;
    int built = 0;
    for (int k = 0; k < count; ++k) {
        const PerspectiveRect& c = cells[k];
        // A sub-view named twice keeps the outline of its last cell, as
        // building the cells one after another would.
        for (int q = 0; q < gridded; ++q) {
            if (subViews[q] == c.subView) subViews[q] = -1;
        }
        const CellStart start = StartCell(state, table, stretch, scale, inputWidth, inputHeight,
                                          c.viewWidth, c.viewHeight, c.camera, c.rect, position,
                                          encoding, c.subView, bands, grids[gridded]);
        if (start == CellStart::kTrue) ++built;
        if (start == CellStart::kGrid) {
            subViews[gridded++] = c.subView;
            ++built;
        }
    }
    if (gridded == 0) return built;
    FillCells(grids.get(), gridded, table, stretch, scale, inputWidth, inputHeight, encoding,
              bands);
    for (int q = 0; q < gridded; ++q) {
        if (subViews[q] >= 0) {
            AppendOutline(state.outlines[subViews[q]], grids[q].grid, grids[q].shape);
        }
    }
    return built;
}

}  // namespace dewarping
