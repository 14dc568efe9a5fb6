// Grid step selection. The common view widths have fixed steps giving 16 or
// 20 tiles across; other sizes take a divisor of the view (twentieth,
// sixteenth, or the greatest common divisor halved down toward about 144
// tiles), made even and at least 4. A view too fine for the node budget (a
// 213 x 160 third of a small output, say) takes the smallest even step above
// that fits, rather than losing the view.
#include "maps/perspective/grid_step.h"

namespace dewarping {
namespace {

struct FixedStep {
    int width;
    int step;
};

constexpr FixedStep kFixedSteps[] = {
    {96, 6},   {120, 6},  {160, 8},  {192, 12},  {240, 12},  {320, 16},  {400, 20},
    {512, 32}, {640, 32}, {800, 40}, {1024, 64}, {1280, 64}, {1600, 80}, {2048, 128},
};

int GreatestCommonDivisor(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

int RuleGridStep(int rw, int rh) {
    for (const FixedStep& f : kFixedSteps) {
        if (f.width == rw) return f.step;
    }
    int g;
    if (rw % 20 == 0 && rw / 20 > 0 && rh % (rw / 20) == 0) {
        g = rw / 20;
    } else if (rw % 16 == 0 && rw / 16 > 0 && rh % (rw / 16) == 0) {
        g = rw / 16;
    } else {
        g = GreatestCommonDivisor(rw, rh);
    }
    while (g % 4 == 0) {
        // 64-bit: rw * rh overflows 32 bits only for absurd sizes, but cheaply so.
        const long long tiles = static_cast<long long>(rw) * rh / (static_cast<long long>(g) * g);
        if (tiles >= 144) break;
        g /= 2;
    }
    if (g % 2 != 0) g *= 2;
    if (g < 4) g = 4;
    return g;
}

GridShape ShapeForStep(int rw, int rh, int g) {
    GridShape s;
    s.step = g;
    s.fullAcross = rw / g;
    s.fullDown = rh / g;
    s.tilesAcross = CeilDiv(rw, g);
    s.tilesDown = CeilDiv(rh, g);
    return s;
}

GridShape ChooseGrid(int rw, int rh) {
    int g = RuleGridStep(rw, rh);
    GridShape s = ShapeForStep(rw, rh, g);
    if (s.NodeCount() <= kGridNodeLimit) return s;
    if (g % 2 != 0) ++g;
    // Terminates: once g covers the whole view the grid has 4 nodes.
    while (ShapeForStep(rw, rh, g).NodeCount() > kGridNodeLimit) g += 2;
    return ShapeForStep(rw, rh, g);
}

}  // namespace dewarping
