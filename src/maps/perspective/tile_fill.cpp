// Tile workers and the per-pixel fill.
//
// For tile (i, j) the source quad is the four grid nodes around it (input
// positions) and the destination quad the tile's corners in view pixels; a
// partial tile at the right or bottom has its outer corners on the view's
// edge, where the grid's outer nodes were projected. The fitted homography
// maps input to view; its inverse takes every view pixel (x, y) of the tile
// to an input position, computed in 1/32 pixel, rounded to nearest (halves
// away from zero), floored by >> 5 for the range test against the frame in
// effective-width space, and written in the encoding the remap kernel reads.
// Positions outside the frame, and values that cannot be represented, get
// the no-source pair (0, 0).
#include "maps/perspective/tile_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "maps/perspective/homography.h"
#include "remap/fixed_point.h"

namespace dewarping {
namespace {

// Round half away from zero into an int; false when the value is not finite
// or does not fit 32 bits.
bool RoundToInt(double value, std::int32_t& out) {
    const double r = value < 0 ? value - 0.5 : value + 0.5;
    // Written so that NaN fails both tests.
    if (!(r > -2147483648.0 && r < 2147483648.0)) return false;
    out = static_cast<std::int32_t>(r);  // truncation toward zero
    return true;
}

// trunc(v * s + 0.5) in single precision, or false if it does not fit.
bool ScaleEntry(std::int32_t v, float s, std::int32_t& out) {
    const float r = static_cast<float>(v) * s + 0.5f;
    if (!(r > -2147483648.0f && r < 2147483648.0f)) return false;
    out = static_cast<std::int32_t>(r);
    return true;
}

template <EntryUnit kUnit, bool kScaled>
std::uint32_t RunTiles(const BandJob* job) {
    const TileFillParams& p = *static_cast<const TileFillParams*>(job->params);
    const int g = p.tileSize;
    for (int i = job->firstRow; i < job->endRow; ++i) {
        const int y0 = i * g;
        const int y1 = std::min(y0 + g, p.rectHeight);
        for (int j = 0; j < p.tilesAcross; ++j) {
            const int x0 = j * g;
            const int x1 = std::min(x0 + g, p.rectWidth);
            const TileMap map =
                MapTile(p.gridX, p.gridY, p.tilesAcross, i, j, g, p.rectWidth, p.rectHeight);
            if (!map.usable) {
                ClearTile(p.tableWidth, p.xTable, p.yTable, x0, y0, x1 - x0, y1 - y0, p.rectX,
                          p.rectY);
                continue;
            }
            for (int y = y0; y < y1; ++y) {
                const std::size_t row = static_cast<std::size_t>(p.rectY + y) * p.tableWidth + p.rectX;
                FillRowSpan<kUnit, kScaled>(map.m, y, p.scale, p.inputWidth, p.inputHeight,
                                            p.xTable + row, p.yTable + row, x0, x1);
            }
        }
    }
    return 0;
}

}  // namespace

void ClearTile(int tableWidth, std::int32_t* xTable, std::int32_t* yTable, int x0, int y0,
               int tileWidth, int tileHeight, int rectX, int rectY) {
    for (int y = y0; y < y0 + tileHeight; ++y) {
        const std::size_t row = static_cast<std::size_t>(rectY + y) * tableWidth + rectX;
        std::fill(xTable + row + x0, xTable + row + x0 + tileWidth, 0);
        std::fill(yTable + row + x0, yTable + row + x0 + tileWidth, 0);
    }
}

namespace {

// The four nodes around tile (i, j) and the tile's corners in view pixels.
struct TileQuad {
    float source[8];
    float target[8];
};

void QuadOf(const float* gridX, const float* gridY, int tilesAcross, int i, int j, int g,
            int viewWidth, int viewHeight, TileQuad& q) {
    const int nodesAcross = tilesAcross + 1;
    const int y0 = i * g;
    const int y1 = std::min(y0 + g, viewHeight);
    const int x0 = j * g;
    const int x1 = std::min(x0 + g, viewWidth);
    const int top = i * nodesAcross + j;
    const int bottom = top + nodesAcross;
    const float source[8] = {gridX[top],        gridY[top],    gridX[top + 1],
                             gridY[top + 1],    gridX[bottom], gridY[bottom],
                             gridX[bottom + 1], gridY[bottom + 1]};
    const float fx0 = static_cast<float>(x0), fx1 = static_cast<float>(x1);
    const float fy0 = static_cast<float>(y0), fy1 = static_cast<float>(y1);
    const float target[8] = {fx0, fy0, fx1, fy0, fx0, fy1, fx1, fy1};
    for (int k = 0; k < 8; ++k) {
        q.source[k] = source[k];
        q.target[k] = target[k];
    }
}

// The inverse of a fitted homography, where it is usable.
void Invert(bool fitted, const double* h, TileMap& map) {
    map.usable = fitted && InvertMatrix3(h, map.m) == 0;
    for (int k = 0; map.usable && k < 9; ++k) map.usable = std::isfinite(map.m[k]);
}

}  // namespace

TileMap MapTile(const float* gridX, const float* gridY, int tilesAcross, int i, int j, int g,
                int viewWidth, int viewHeight) {
    TileQuad q;
    QuadOf(gridX, gridY, tilesAcross, i, j, g, viewWidth, viewHeight, q);
    TileMap map;
    double h[9];
    Invert(EstimateHomography(q.source, h, q.target), h, map);
    return map;
}

void MapTiles(const float* gridX, const float* gridY, int tilesAcross, int g, int viewWidth,
              int viewHeight, int first, int count, TileMap* maps) {
    for (int done = 0; done < count; done += kHomographyBatch) {
        const int n = std::min(kHomographyBatch, count - done);
        TileQuad q[kHomographyBatch];
        double h[kHomographyBatch][9];
        const float* sources[kHomographyBatch];
        const float* targets[kHomographyBatch];
        double* hs[kHomographyBatch];
        bool ok[kHomographyBatch];
        for (int b = 0; b < n; ++b) {
            const int t = first + done + b;
            QuadOf(gridX, gridY, tilesAcross, t / tilesAcross, t % tilesAcross, g, viewWidth,
                   viewHeight, q[b]);
            sources[b] = q[b].source;
            targets[b] = q[b].target;
            hs[b] = h[b];
        }
        EstimateHomographies(n, sources, targets, hs, ok);
        for (int b = 0; b < n; ++b) Invert(ok[b], h[b], maps[done + b]);
    }
}

template <EntryUnit kUnit, bool kScaled>
void FillRowSpan(const double* m, int y, float scale, int inputWidth, int inputHeight,
                 std::int32_t* xRow, std::int32_t* yRow, int x0, int x1) {
    constexpr bool kSubpixel = kUnit == EntryUnit::kSubpixel;
    // The bilinear kernel reads xi and xi + 1: its integer parts stop at W - 2.
    const int lastX = kSubpixel ? LastBilinearBase(inputWidth) : inputWidth - 1;
    const int lastY = kSubpixel ? LastBilinearBase(inputHeight) : inputHeight - 1;
    const double wy = m[7] * y + m[8];
    const double xy = m[1] * y + m[2];
    const double yy = m[4] * y + m[5];
    for (int x = x0; x < x1; ++x) {
        std::int32_t ex = 0;
        std::int32_t ey = 0;
        const double w = m[6] * x + wy;
        if (w != 0.0) {
            const double q = kSubpixelScale / w;
            std::int32_t xr, yr;
            if (RoundToInt((m[0] * x + xy) * q, xr) && RoundToInt((m[3] * x + yy) * q, yr)) {
                const std::int32_t xi = xr >> kSubpixelBits;
                const std::int32_t yi = yr >> kSubpixelBits;
                if (xi >= 0 && xi <= lastX && yi >= 0 && yi <= lastY) {
                    std::int32_t outX = kSubpixel ? xr : xi;
                    const std::int32_t outY = kSubpixel ? yr : yi;
                    if (!kScaled || ScaleEntry(outX, scale, outX)) {
                        ex = outX;
                        ey = outY;
                    }
                }
            }
        }
        xRow[x] = ex;
        yRow[x] = ey;
    }
}

template <EntryUnit kUnit, bool kScaled>
void FillTile(const double* h, int y0, float scale, int inputWidth, int inputHeight, int tableWidth,
              std::int32_t* xTable, std::int32_t* yTable, int x0, int tileWidth, int tileHeight,
              int rectX, int rectY) {
    double m[9];
    bool usable = InvertMatrix3(h, m) == 0;
    for (int k = 0; usable && k < 9; ++k) usable = std::isfinite(m[k]);
    if (!usable) {
        ClearTile(tableWidth, xTable, yTable, x0, y0, tileWidth, tileHeight, rectX, rectY);
        return;
    }
    for (int y = y0; y < y0 + tileHeight; ++y) {
        const std::size_t row = static_cast<std::size_t>(rectY + y) * tableWidth + rectX;
        FillRowSpan<kUnit, kScaled>(m, y, scale, inputWidth, inputHeight, xTable + row,
                                    yTable + row, x0, x0 + tileWidth);
    }
}

template void FillTile<EntryUnit::kSubpixel, false>(const double*, int, float, int, int, int,
                                                    std::int32_t*, std::int32_t*, int, int, int,
                                                    int, int);
template void FillTile<EntryUnit::kWholePixel, false>(const double*, int, float, int, int, int,
                                                      std::int32_t*, std::int32_t*, int, int, int,
                                                      int, int);
template void FillTile<EntryUnit::kSubpixel, true>(const double*, int, float, int, int, int,
                                                   std::int32_t*, std::int32_t*, int, int, int, int,
                                                   int);
template void FillTile<EntryUnit::kWholePixel, true>(const double*, int, float, int, int, int,
                                                     std::int32_t*, std::int32_t*, int, int, int,
                                                     int, int);

template void FillRowSpan<EntryUnit::kSubpixel, false>(const double*, int, float, int, int,
                                                       std::int32_t*, std::int32_t*, int, int);
template void FillRowSpan<EntryUnit::kWholePixel, false>(const double*, int, float, int, int,
                                                         std::int32_t*, std::int32_t*, int, int);
template void FillRowSpan<EntryUnit::kSubpixel, true>(const double*, int, float, int, int,
                                                      std::int32_t*, std::int32_t*, int, int);
template void FillRowSpan<EntryUnit::kWholePixel, true>(const double*, int, float, int, int,
                                                        std::int32_t*, std::int32_t*, int, int);

std::uint32_t TileWorkerSubpixel(const BandJob* job) {
    return RunTiles<EntryUnit::kSubpixel, false>(job);
}

std::uint32_t TileWorkerWholePixel(const BandJob* job) {
    return RunTiles<EntryUnit::kWholePixel, false>(job);
}

std::uint32_t TileWorkerSubpixelScaled(const BandJob* job) {
    return RunTiles<EntryUnit::kSubpixel, true>(job);
}

std::uint32_t TileWorkerWholePixelScaled(const BandJob* job) {
    return RunTiles<EntryUnit::kWholePixel, true>(job);
}

BandWorker TileWorkerFor(EntryUnit encoding, bool stretch) {
    if (encoding == EntryUnit::kSubpixel) {
        return stretch ? TileWorkerSubpixelScaled : TileWorkerSubpixel;
    }
    return stretch ? TileWorkerWholePixelScaled : TileWorkerWholePixel;
}

}  // namespace dewarping
