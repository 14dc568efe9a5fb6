// Calibrated perspective builder: exact nodes on the band threads, then the
// tiles, each through its homography or, where that misses, exactly.
#include "maps/perspective/calibrated_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/perspective/grid_step.h"
#include "maps/perspective/perspective_view.h"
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
    double* nodeX;  // NodesAcross() per node row
    double* nodeY;
    EntryUnit encoding;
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
            j.nodeX[i * across + k] = x;
            j.nodeY[i * across + k] = y;
        }
    }
    return 0;
}

// The entry of input position (x, y) as the tile fill encodes it: 1/32
// pixel rounded to nearest, its integer part tested against the frame.
void WriteEntry(const CalibratedJob& j, double x, double y, std::size_t index) {
    const bool subpixel = j.encoding == EntryUnit::kSubpixel;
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

// Corners that are numbers and near the frame: a projective map may stand
// for the tile. Far outside, near the lens's back, the mapping bends too fast.
bool NearFrame(const CalibratedJob& j, double x, double y) {
    const double mx = 0.25 * j.inputWidth, my = 0.25 * j.inputHeight;
    return x > -mx && x < j.inputWidth + mx && y > -my && y < j.inputHeight + my;
}

// The projective map taking the unit square's corners (0, 0), (1, 0),
// (1, 1), (0, 1) to four input positions: X = (a u + b v + c) / (g u + h v
// + 1), Y = (d u + e v + f) / (g u + h v + 1), solved in closed form.
struct SquareToQuad {
    double a, b, c, d, e, f, g, h;

    // False when the corners are degenerate (three in a line).
    bool Fit(const double* x, const double* y) {
        const double dx1 = x[1] - x[2], dx2 = x[3] - x[2], dx3 = x[0] - x[1] + x[2] - x[3];
        const double dy1 = y[1] - y[2], dy2 = y[3] - y[2], dy3 = y[0] - y[1] + y[2] - y[3];
        if (dx3 == 0 && dy3 == 0) {
            g = h = 0;
        } else {
            const double det = dx1 * dy2 - dx2 * dy1;
            if (!(std::fabs(det) > 0)) return false;
            g = (dx3 * dy2 - dx2 * dy3) / det;
            h = (dx1 * dy3 - dx3 * dy1) / det;
        }
        a = x[1] - x[0] + g * x[1];
        b = x[3] - x[0] + h * x[3];
        c = x[0];
        d = y[1] - y[0] + g * y[1];
        e = y[3] - y[0] + h * y[3];
        f = y[0];
        return std::isfinite(a + b + d + e + g + h);
    }
    bool At(double u, double v, double& x, double& y) const {
        const double w = g * u + h * v + 1;
        if (!(w > 0)) return false;  // the tile folds over the horizon
        x = (a * u + b * v + c) / w;
        y = (d * u + e * v + f) / w;
        return true;
    }
};

// Every pixel of the tile through the map, entries as WriteEntry makes them:
// in 1/32 pixel v = 32 x, rounding half away from zero lands inside the
// frame exactly when -0.5 < v < 32 (last + 1) - 0.5, and for those v the
// rounding is trunc(v + 0.5).
template <bool kSubpixel>
void MappedTile(const CalibratedJob& j, const SquareToQuad& q, int x0, int x1, int y0, int y1) {
    const int lastX = kSubpixel ? LastBilinearBase(j.inputWidth) : j.inputWidth - 1;
    const int lastY = kSubpixel ? LastBilinearBase(j.inputHeight) : j.inputHeight - 1;
    const double highX = (lastX + 1.0) * kSubpixelScale - 0.5;
    const double highY = (lastY + 1.0) * kSubpixelScale - 0.5;
    const double du = 1.0 / (x1 - x0), dv = 1.0 / (y1 - y0);
    const double a = q.a * kSubpixelScale, d = q.d * kSubpixelScale;
    for (int y = y0; y < y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(j.rectY + y) * j.tableWidth + j.rectX;
        const double v = (y - y0) * dv;
        const double nx = (q.b * v + q.c) * kSubpixelScale;
        const double ny = (q.e * v + q.f) * kSubpixelScale;
        const double w0 = q.h * v + 1;
        for (int x = x0; x < x1; ++x) {
            const double u = (x - x0) * du;
            const double inv = 1.0 / (q.g * u + w0);
            const double ex = (a * u + nx) * inv, ey = (d * u + ny) * inv;
            std::int32_t xe = 0, ye = 0;
            if (ex > -0.5 && ex < highX && ey > -0.5 && ey < highY) {
                xe = static_cast<std::int32_t>(ex + 0.5);
                ye = static_cast<std::int32_t>(ey + 0.5);
                if (!kSubpixel) {
                    xe >>= kSubpixelBits;
                    ye >>= kSubpixelBits;
                }
            }
            j.xTable[row + x] = xe;
            j.yTable[row + x] = ye;
        }
    }
}

void FillRegion(const CalibratedJob& j, int x0, int x1, int y0, int y1, const double* cx,
                const double* cy, int depth);

// The quadrant of a split region whose corners (top left, top right, bottom
// right, bottom left) are the given points: 0..3 the region's corners, 4..8
// its top, right, bottom and left middles and its centre.
void FillQuadrant(const CalibratedJob& j, int x0, int x1, int y0, int y1, const double* px,
                  const double* py, const int (&corner)[4], int depth) {
    const double qx[4] = {px[corner[0]], px[corner[1]], px[corner[2]], px[corner[3]]};
    const double qy[4] = {py[corner[0]], py[corner[1]], py[corner[2]], py[corner[3]]};
    FillRegion(j, x0, x1, y0, y1, qx, qy, depth);
}

// One region of view pixels [x0, x1) x [y0, y1) whose corner nodes (top
// left, top right, bottom right, bottom left) are projected: through the
// projective map of the corners where it holds at the region's edge middles
// and centre, else split in four (those five points are the quadrants' new
// corners) up to kCalibratedSplits times, else exactly at every pixel.
void FillRegion(const CalibratedJob& j, int x0, int x1, int y0, int y1, const double* cx,
                const double* cy, int depth) {
    const int xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    const int probe[5][2] = {{xm, y0}, {x1, ym}, {xm, y1}, {x0, ym}, {xm, ym}};
    double px[9] = {cx[0], cx[1], cx[2], cx[3]};
    double py[9] = {cy[0], cy[1], cy[2], cy[3]};
    for (int k = 0; k < 5; ++k) {
        j.projector.Project(probe[k][0] - j.viewWidth / 2, probe[k][1] - j.viewHeight / 2,
                            px[4 + k], py[4 + k]);
    }
    bool near = true;
    for (int c = 0; c < 4; ++c) near = near && NearFrame(j, cx[c], cy[c]);
    SquareToQuad q;
    if (near && q.Fit(cx, cy)) {
        bool holds = true;
        for (int k = 0; holds && k < 5; ++k) {
            double hx, hy;
            holds = q.At(static_cast<double>(probe[k][0] - x0) / (x1 - x0),
                         static_cast<double>(probe[k][1] - y0) / (y1 - y0), hx, hy) &&
                    std::hypot(hx - px[4 + k], hy - py[4 + k]) <= kCalibratedTileTolerance;
        }
        if (holds) {
            if (j.encoding == EntryUnit::kSubpixel) {
                MappedTile<true>(j, q, x0, x1, y0, y1);
            } else {
                MappedTile<false>(j, q, x0, x1, y0, y1);
            }
            return;
        }
    }
    if (depth < kCalibratedSplits && x1 - x0 >= 4 && y1 - y0 >= 4) {
        FillQuadrant(j, x0, xm, y0, ym, px, py, {0, 4, 8, 7}, depth + 1);
        FillQuadrant(j, xm, x1, y0, ym, px, py, {4, 1, 5, 8}, depth + 1);
        FillQuadrant(j, xm, x1, ym, y1, px, py, {8, 5, 2, 6}, depth + 1);
        FillQuadrant(j, x0, xm, ym, y1, px, py, {7, 8, 6, 3}, depth + 1);
        return;
    }
    ExactTile(j, x0, x1, y0, y1);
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
            const double cx[4] = {j.nodeX[top], j.nodeX[top + 1], j.nodeX[bottom + 1],
                                  j.nodeX[bottom]};
            const double cy[4] = {j.nodeY[top], j.nodeY[top + 1], j.nodeY[bottom + 1],
                                  j.nodeY[bottom]};
            FillRegion(j, x0, x1, y0, y1, cx, cy, 0);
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
                                    const tagPTZ_VALUE& camera, const ViewRect& rect, int position,
                                    EntryUnit encoding, int subView, const BandOptions& bands) {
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
    std::vector<double> nodeX(static_cast<std::size_t>(shape.NodeCount()));
    std::vector<double> nodeY(nodeX.size());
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
