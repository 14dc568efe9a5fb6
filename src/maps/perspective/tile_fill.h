// Tile homography fill: between the exactly projected grid nodes, each tile
// of the view is mapped through the homography its four corner nodes define.
#pragma once

#include <cstdint>

#include "plan/sampling.h"
#include "remap/band_runner.h"

namespace dewarping {

// Shared, read-only record of one view's fill; the band workers get it
// through BandJob::params and BandJob rows are rows of tiles.
struct TileFillParams {
    const float* gridX;  // node input x, (tilesAcross + 1) nodes per grid row
    const float* gridY;  // node input y
    int inputWidth;      // W, effective width (the space the nodes are in)
    int inputHeight;     // H
    int tableWidth;      // row stride of the table arrays
    int tableHeight;
    int rectX;  // the view's top-left table position
    int rectY;
    int rectWidth;  // the view's size in pixels: partial tiles stop here
    int rectHeight;
    std::int32_t* xTable;
    std::int32_t* yTable;
    int tilesAcross;  // partial last column included
    int tileSize;     // g
    float scale;      // real input width / W, scaled workers only
};

// Writes the entries of view pixels x0 .. x0+tileWidth-1, y0 .. y0+tileHeight-1
// (view coordinates; table position rectX + x, rectY + y) through the inverse
// of h, which maps input positions to view pixels. A singular or non-finite
// h gives the whole tile the no-source pair.
template <EntryUnit kUnit, bool kScaled>
void FillTile(const double* h, int y0, float scale, int inputWidth, int inputHeight, int tableWidth,
              std::int32_t* xTable, std::int32_t* yTable, int x0, int tileWidth, int tileHeight,
              int rectX, int rectY);

// A tile's inverse homography, view pixel -> input position, ready to fill:
// usable false where FillTile would give the tile the no-source pair (no fit,
// a singular or non-finite inverse).
struct TileMap {
    double m[9];
    bool usable;
};

// Fits and inverts tile (i, j) of a grid of tilesAcross x tilesDown tiles of
// g x g view pixels (the last ones partial, ending at viewWidth, viewHeight),
// exactly as the tile workers do.
TileMap MapTile(const float* gridX, const float* gridY, int tilesAcross, int i, int j, int g,
                int viewWidth, int viewHeight);

// Tiles first .. first + count - 1 of the grid in row-major tile order (any
// count; fitted a few at a time through EstimateHomographies): maps[k] is
// MapTile of tile first + k.
void MapTiles(const float* gridX, const float* gridY, int tilesAcross, int g, int viewWidth,
              int viewHeight, int first, int count, TileMap* maps);

// Writes the entries of view pixels x0 .. x1-1 of view row y through a usable
// map m, into the table row whose view column 0 is xRow[0], yRow[0]. The same
// entries FillTile writes for those pixels.
template <EntryUnit kUnit, bool kScaled>
void FillRowSpan(const double* m, int y, float scale, int inputWidth, int inputHeight,
                 std::int32_t* xRow, std::int32_t* yRow, int x0, int x1);

// Writes the no-source pair over a tile (a tile without a usable homography).
void ClearTile(int tableWidth, std::int32_t* xTable, std::int32_t* yTable, int x0, int y0,
               int tileWidth, int tileHeight, int rectX, int rectY);

// The four band workers, one per entry encoding and stretch flag.
std::uint32_t TileWorkerSubpixel(const BandJob* job);
std::uint32_t TileWorkerWholePixel(const BandJob* job);
std::uint32_t TileWorkerSubpixelScaled(const BandJob* job);
std::uint32_t TileWorkerWholePixelScaled(const BandJob* job);

// The worker that writes `encoding`, with columns stretched by the scale
// factor when `stretch` is set.
BandWorker TileWorkerFor(EntryUnit encoding, bool stretch);

}  // namespace dewarping
