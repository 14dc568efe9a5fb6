// The coarse grid a perspective rectangle is projected on: its step and how
// many tiles it has. Tiles are g x g view pixels; where g does not divide the
// view's width or height, a last, narrower column or row of tiles reaches the
// view's right or bottom edge, so every view pixel lies in exactly one tile.
#pragma once

namespace dewarping {

constexpr int kGridNodeLimit = 650;  // nodes the projection grid holds

// The step the sizing rules give for a view of rw x rh pixels (rw, rh > 0):
// a fixed table for the common widths, else a divisor of the view aiming at
// 16 to 20 tiles across or about 144 tiles, always even and at least 4.
int RuleGridStep(int rw, int rh);

struct GridShape {
    int step = 0;         // g, view pixels per tile side
    int fullAcross = 0;   // rw / g whole tiles across
    int fullDown = 0;     // rh / g whole tiles down
    int tilesAcross = 0;  // including a last partial column
    int tilesDown = 0;    // including a last partial row
    int NodesAcross() const { return tilesAcross + 1; }
    int NodesDown() const { return tilesDown + 1; }
    int NodeCount() const { return NodesAcross() * NodesDown(); }
};

// The tile grid of a view for step g (g > 0), partial tiles included.
GridShape ShapeForStep(int rw, int rh, int g);

// The rule's step, enlarged to the smallest even step whose grid (partial
// tiles included) fits kGridNodeLimit nodes.
GridShape ChooseGrid(int rw, int rh);

}  // namespace dewarping
