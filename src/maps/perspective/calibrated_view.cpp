// Calibrated perspective builder: exact nodes on the band threads, then the
// tiles, each through its homography or, where that misses, exactly.
#include "maps/perspective/calibrated_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/perspective/grid_step.h"
#include "maps/perspective/homography.h"
#include "maps/perspective/perspective_view.h"
#include "maps/perspective/tile_fill.h"
#include "remap/fixed_point.h"

namespace dewarping {
namespace {

struct CalibratedJob {
    CalibratedProjector projector;
    GridShape shape;
    int viewWidth;
    int viewHeight;
    int inputWidth;  // the real frame
    int inputHeight;
    int tableWidth;
    int rectX;
    int rectY;
    std::int32_t* xTable;
    std::int32_t* yTable;
    float* nodeX;  // NodesAcross() per node row
    float* nodeY;
    EntryEncoding encoding;
};

int NodeOffset(int index, int step, int size) { return std::min(index * step, size); }

// Round half away from zero; false when not finite or beyond 32 bits.
bool RoundToInt(double value, std::int32_t& out) {
    const double r = value < 0 ? value - 0.5 : value + 0.5;
    if (!(r > -2147483648.0 && r < 2147483648.0)) return false;
    out = static_cast<std::int32_t>(r);
    return true;
}

std::uint32_t NodeWorker(const BandJob* band) {
    const CalibratedJob& j = *static_cast<const CalibratedJob*>(band->params);
    const int g = j.shape.step;
    const int across = j.shape.NodesAcross();
    for (int i = band->firstRow; i < band->endRow; ++i) {
        const double v = NodeOffset(i, g, j.viewHeight) - j.viewHeight / 2;
        for (int k = 0; k < across; ++k) {
            const double u = NodeOffset(k, g, j.viewWidth) - j.viewWidth / 2;
            double x, y;
            j.projector.Project(u, v, x, y);
            j.nodeX[i * across + k] = static_cast<float>(x);
            j.nodeY[i * across + k] = static_cast<float>(y);
        }
    }
    return 0;
}

// The entry of input position (x, y) as the tile fill encodes it: 1/32
// pixel rounded to nearest, its integer part tested against the frame.
void WriteEntry(const CalibratedJob& j, double x, double y, std::size_t index) {
    const bool subpixel = j.encoding == EntryEncoding::kSubpixel;
    const int lastX = subpixel ? LastBilinearBase(j.inputWidth) : j.inputWidth - 1;
    const int lastY = subpixel ? LastBilinearBase(j.inputHeight) : j.inputHeight - 1;
    std::int32_t ex = 0, ey = 0, xr, yr;
    if (RoundToInt(x * kSubpixelScale, xr) && RoundToInt(y * kSubpixelScale, yr)) {
        const std::int32_t xi = xr >> kSubpixelBits;
        const std::int32_t yi = yr >> kSubpixelBits;
        if (xi >= 0 && xi <= lastX && yi >= 0 && yi <= lastY) {
            ex = subpixel ? xr : xi;
            ey = subpixel ? yr : yi;
        }
    }
    j.xTable[index] = ex;
    j.yTable[index] = ey;
}

void ExactTile(const CalibratedJob& j, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(j.rectY + y) * j.tableWidth + j.rectX;
        for (int x = x0; x < x1; ++x) {
            double ix, iy;
            j.projector.Project(x - j.viewWidth / 2, y - j.viewHeight / 2, ix, iy);
            WriteEntry(j, ix, iy, row + x);
        }
    }
}

// Corners that are numbers and near the frame: a homography may stand for
// the tile. Far outside, near the lens's back, the mapping bends too fast.
bool NearFrame(const CalibratedJob& j, float x, float y) {
    const float mx = 0.25f * j.inputWidth, my = 0.25f * j.inputHeight;
    return x > -mx && x < j.inputWidth + mx && y > -my && y < j.inputHeight + my;
}

// Whether the homography from view to input (hinv) lands within the
// tolerance of the exact projection at the tile's centre and edge middles.
bool HomographyHolds(const CalibratedJob& j, const double* m, int x0, int x1, int y0, int y1) {
    const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
    const double probes[5][2] = {{cx, cy}, {cx, double(y0)}, {cx, double(y1)},
                                 {double(x0), cy}, {double(x1), cy}};
    for (const auto& p : probes) {
        const double w = m[6] * p[0] + m[7] * p[1] + m[8];
        if (!(w != 0)) return false;
        const double hx = (m[0] * p[0] + m[1] * p[1] + m[2]) / w;
        const double hy = (m[3] * p[0] + m[4] * p[1] + m[5]) / w;
        double ex, ey;
        j.projector.Project(p[0] - j.viewWidth / 2, p[1] - j.viewHeight / 2, ex, ey);
        if (!(std::hypot(hx - ex, hy - ey) <= kCalibratedTileTolerance)) return false;
    }
    return true;
}

std::uint32_t TileWorker(const BandJob* band) {
    const CalibratedJob& j = *static_cast<const CalibratedJob*>(band->params);
    const int g = j.shape.step;
    const int across = j.shape.NodesAcross();
    for (int i = band->firstRow; i < band->endRow; ++i) {
        const int y0 = i * g;
        const int y1 = std::min(y0 + g, j.viewHeight);
        for (int k = 0; k < j.shape.tilesAcross; ++k) {
            const int x0 = k * g;
            const int x1 = std::min(x0 + g, j.viewWidth);
            const int top = i * across + k;
            const int bottom = top + across;
            const float source[8] = {j.nodeX[top],        j.nodeY[top],       j.nodeX[top + 1],
                                     j.nodeY[top + 1],    j.nodeX[bottom],    j.nodeY[bottom],
                                     j.nodeX[bottom + 1], j.nodeY[bottom + 1]};
            bool near = true;
            for (int c = 0; c < 4; ++c) near = near && NearFrame(j, source[2 * c], source[2 * c + 1]);
            const float fx0 = static_cast<float>(x0), fx1 = static_cast<float>(x1);
            const float fy0 = static_cast<float>(y0), fy1 = static_cast<float>(y1);
            const float target[8] = {fx0, fy0, fx1, fy0, fx0, fy1, fx1, fy1};
            double h[9], m[9];
            if (near && EstimateHomography(source, h, target) && InvertMatrix3(h, m) == 0 &&
                HomographyHolds(j, m, x0, x1, y0, y1)) {
                if (j.encoding == EntryEncoding::kSubpixel) {
                    FillTile<TileEncoding::kSubpixel>(h, y0, 1.0f, j.inputWidth, j.inputHeight,
                                                      j.tableWidth, j.xTable, j.yTable, x0,
                                                      x1 - x0, y1 - y0, j.rectX, j.rectY);
                } else {
                    FillTile<TileEncoding::kWholePixel>(h, y0, 1.0f, j.inputWidth, j.inputHeight,
                                                        j.tableWidth, j.xTable, j.yTable, x0,
                                                        x1 - x0, y1 - y0, j.rectX, j.rectY);
                }
            } else {
                ExactTile(j, x0, x1, y0, y1);
            }
        }
    }
    return 0;
}

void ClearRect(RemapTable& table, const ViewRect& rect, int rw, int rh) {
    for (int r = rect.y; r < rect.y + rh; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * table.width + rect.x;
        std::fill(table.xTable.begin() + row, table.xTable.begin() + row + rw, 0);
        std::fill(table.yTable.begin() + row, table.yTable.begin() + row + rw, 0);
    }
}

}  // namespace

PanTiltRanges CalibratedRanges(const LensSetting& setting, int inputWidth, int rw, double zoom) {
    return LensPanTiltRange(inputWidth, rw, zoom, setting.lens.halfField);
}

CalibratedProjector MakeCalibratedProjector(const LensSetting& setting, int position,
                                            const tagPTZ_VALUE& camera,
                                            const PanTiltRanges& ranges) {
    double q[9];
    ViewRotation(ViewOrientation(position, camera, ranges), q);
    const double k = ranges.pixelSize;
    const double r = ranges.sphereRadius;
    const double scaleOf[3] = {k, k, r};
    CalibratedProjector p;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int n = 0; n < 3; ++n) sum += setting.mount.m[row][n] * q[n * 3 + col];
            p.m[row * 3 + col] = sum * scaleOf[col];
        }
    }
    p.lens = &setting.lens;
    return p;
}

bool BuildCalibratedPerspectiveView(PerspectiveMapState& state, RemapTable& table, int inputWidth,
                                    int inputHeight, int viewWidth, int viewHeight,
                                    const tagPTZ_VALUE& camera, const ViewRect& rect,
                                    int position, EntryEncoding encoding, int subView,
                                    const BandOptions& bands) {
    SubViewOutline& outline = state.outlines[subView];
    outline.x.clear();
    outline.y.clear();
    const bool usable = std::isfinite(camera.pan) && std::isfinite(camera.tilt) &&
                        std::isfinite(camera.zoom) && camera.zoom > 0;
    if (!usable || inputWidth < 2 || inputHeight < 2) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return false;
    }
    const PanTiltRanges ranges = CalibratedRanges(state.lens, inputWidth, viewWidth, camera.zoom);
    const CalibratedProjector projector =
        MakeCalibratedProjector(state.lens, position, camera, ranges);
    bool finite = std::isfinite(ranges.pixelSize) && ranges.pixelSize > 0;
    for (double v : projector.m) finite = finite && std::isfinite(v);
    if (!finite) {
        ClearRect(table, rect, viewWidth, viewHeight);
        return false;
    }

    const GridShape shape = ShapeForStep(viewWidth, viewHeight, kCalibratedGridStep);
    std::vector<float> nodeX(static_cast<std::size_t>(shape.NodeCount()));
    std::vector<float> nodeY(nodeX.size());
    CalibratedJob job{projector,    shape,        viewWidth,  viewHeight, inputWidth,
                      inputHeight,  table.width,  rect.x,     rect.y,     table.xTable.data(),
                      table.yTable.data(), nodeX.data(), nodeY.data(), encoding};
    RunBands(shape.NodesDown(), NodeWorker, &job, bands);
    RunBands(shape.tilesDown, TileWorker, &job, bands);

    // The outline: the ring of border nodes of the grid the built-in model
    // would use (as many points), clockwise as the view is seen, first
    // repeated.
    const GridShape ring = ChooseGrid(viewWidth, viewHeight);
    const int c = ring.tilesAcross, r = ring.tilesDown, g = ring.step;
    auto add = [&](int i, int k) {
        double x, y;
        projector.Project(NodeOffset(k, g, viewWidth) - viewWidth / 2,
                          NodeOffset(i, g, viewHeight) - viewHeight / 2, x, y);
        outline.x.push_back(static_cast<float>(x));
        outline.y.push_back(static_cast<float>(y));
    };
    outline.x.reserve(2 * (c + r) + 1);
    outline.y.reserve(2 * (c + r) + 1);
    for (int k = 0; k < c; ++k) add(0, k);
    for (int i = 0; i < r; ++i) add(i, c);
    for (int k = c; k > 0; --k) add(r, k);
    for (int i = r; i >= 0; --i) add(i, 0);
    return true;
}

}  // namespace dewarping
