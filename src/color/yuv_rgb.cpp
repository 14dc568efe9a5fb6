// Coefficient derivation for yuv_rgb.h. Principle: with Kr and Kb of the
// matrix and Kg = 1 - Kr - Kb, on R, G, B in 0 .. 255,
//   Y = yOffset + sy (Kr R + Kg G + Kb B)
//   U = 128 + sc (B - L) / (2 (1 - Kb)),  V = 128 + sc (R - L) / (2 (1 - Kr))
// where L = Kr R + Kg G + Kb B, and sy = 219/255, sc = 224/255 in limited
// range, sy = sc = 1 in full range. The inverse follows from solving for
// R, G, B. Each weight is rounded to 1/8192 once; the one of largest
// magnitude in every row that must sum exactly is derived by subtraction.
#include "color/yuv_rgb.h"

#include <cmath>

namespace dewarping {

namespace {

std::int32_t Fixed(double v) { return static_cast<std::int32_t>(std::lround(v * kColorOne)); }

}  // namespace

ColorCoeffs DeriveColorCoeffs(ColorMatrix matrix, ColorRange range) {
    const double kr = matrix == ColorMatrix::kBt709 ? 0.2126 : 0.299;
    const double kb = matrix == ColorMatrix::kBt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const bool limited = range == ColorRange::kLimited;
    const double sy = limited ? 219.0 / 255.0 : 1.0;
    const double sc = limited ? 224.0 / 255.0 : 1.0;

    ColorCoeffs c{};
    c.yOffset = limited ? 16 : 0;

    // Inverse: R = y'/sy + 2(1-Kr) v'/sc, B = y'/sy + 2(1-Kb) u'/sc, and G
    // from L = Kr R + Kg G + Kb B.
    c.yGain = Fixed(1.0 / sy);
    c.vToR = Fixed(2.0 * (1.0 - kr) / sc);
    c.uToB = Fixed(2.0 * (1.0 - kb) / sc);
    c.uToG = Fixed(-2.0 * kb * (1.0 - kb) / (kg * sc));
    c.vToG = Fixed(-2.0 * kr * (1.0 - kr) / (kg * sc));

    // Green carries the largest luma weight: it takes the rounding slack.
    c.lumaSum = Fixed(sy);
    c.rToY = Fixed(sy * kr);
    c.bToY = Fixed(sy * kb);
    c.gToY = c.lumaSum - c.rToY - c.bToY;

    const double su = sc / (2.0 * (1.0 - kb));
    c.rToU = Fixed(-su * kr);
    c.gToU = Fixed(-su * kg);
    c.bToU = -(c.rToU + c.gToU);

    const double sv = sc / (2.0 * (1.0 - kr));
    c.gToV = Fixed(-sv * kg);
    c.bToV = Fixed(-sv * kb);
    c.rToV = -(c.gToV + c.bToV);

    c.rToGrey = Fixed(kr);
    c.bToGrey = Fixed(kb);
    c.gToGrey = kColorOne - c.rToGrey - c.bToGrey;
    return c;
}

}  // namespace dewarping
