// The two panorama map builders and the entry rules they share. Both step
// their angles and radii by repeated single-precision additions, so the
// entries depend on the build order in their last bits; the rules below turn
// one float input position into table entries.
#pragma once

#include <cstdint>
#include <limits>

#include "plan/sampling.h"
#include "remap/fixed_point.h"
#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

enum class PanoramaMounting { kCeiling, kFloor };

// Ceiling and floor double panorama: the annulus between 18.5 % and 86 % of
// the circle radius, unrolled into two stacked strips of width W covering
// output rows 0 ... 2 * (H / 2) - 1. Samples outside the input frame get the
// no-source pair.
void BuildDoublePanoramaMap(RemapTable& table, const FisheyeCircle& circle, int width, int height,
                            int inputWidth, int inputHeight, PanoramaMounting mounting,
                            EntryUnit encoding, bool scaled, float scale);

// Wall panorama: the middle band of the circle stretched into a strip of
// width W and height stripHeight at output row 0. Entries are raw positions,
// not tested against the frame.
void BuildWallPanoramaMap(RemapTable& table, const FisheyeCircle& circle, int width,
                          int stripHeight, EntryUnit encoding, bool scaled, float scale);

// cos g and sin g of count (at most kWallCosSinBatch) float angles, each
// rounded to float exactly as static_cast<float>(std::cos(double(g))) and
// the same for sin: the wall panorama's trigonometry, fast for angles within
// half a radian of pi / 2 (wall_panorama_map.cpp).
constexpr int kWallCosSinBatch = 64;
void WallCosSinFloats(const float* g, int count, float* cs, float* sn);

// The two panoramas through a calibrated lens and its mount rotation
// (lens_panorama_maps.cpp). Entries are the input positions rounded to the
// nearest 1/32 or whole pixel, in the real frame (no stretch).
//
// Double panorama: the same ring layout as above, 2W samples a turn, each
// ring row one angle from the nominal axis, evenly spaced from
// kLensRingOuterFraction to kLensRingInnerFraction of the lens's half field
// (the ceiling from the outer angle inward, the floor the other way): for an
// equidistant lens exactly the radii of the built-in ring; for a 220-degree
// lens the outer rows look 4.6 degrees above the horizon. Columns are the
// azimuth about the nominal axis, from pi (left of the centre) on. Samples
// outside the frame get the no-source pair.
constexpr double kLensRingInnerFraction = 0.185;
constexpr double kLensRingOuterFraction = 0.86;
void BuildDoublePanoramaLensMap(RemapTable& table, const LensSetting& lens, int width, int height,
                                int inputWidth, int inputHeight, PanoramaMounting mounting,
                                EntryUnit encoding);

// Wall panorama: a cylinder about the nominal vertical (the image's y axis).
// Column i looks at azimuth psi = (2 (i + 1/2) / W - 1) psiMax from the axis,
// psiMax = kLensWallFieldFraction of the half field; row j at height
// tan(elevation) = (stripHeight / 2 - j - 1/2) dpsi, dpsi = 2 psiMax / W, so
// pixels are square on the cylinder and world verticals are columns. Raw
// entries, as the built-in strip's.
constexpr double kLensWallFieldFraction = 0.86;
void BuildWallPanoramaLensMap(RemapTable& table, const LensSetting& lens, int width,
                              int stripHeight, EntryUnit encoding);

// The whole input frame scaled into rect (nearest, 15-bit fixed-point steps).
// False, writing nothing, for a rectangle without pixels.
bool BuildOverviewMap(const ViewRect& rect, int inputWidth, int inputHeight, RemapTable& table,
                      EntryUnit encoding);

// Truncation toward zero into an entry. Saturates instead of overflowing, so a
// wild circle (or a NaN from one) yields an entry far outside every frame.
inline std::int32_t TruncateToEntry(double v) {
    constexpr double kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (!(v > kLow)) return std::numeric_limits<std::int32_t>::min();
    if (v >= kHigh) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// TruncateToEntry(static_cast<double>(v) * unit) for a float v and a unit of
// 1 or 32, in single precision: v * 32 is exact in float wherever the double
// product is below 2^31 (beyond, both saturate alike), and no float lies
// between 2^31 - 1 and 2^31, so the bounds test the same.
inline std::int32_t TruncateFloatToEntry(float v) {
    constexpr float kLow = -2147483648.0f;  // -2^31
    constexpr float kHigh = 2147483648.0f;  // 2^31
    if (!(v > kLow)) return std::numeric_limits<std::int32_t>::min();
    if (v >= kHigh) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// Column entry of input position x. Scaling stretches an effective-width
// column back onto the real frame: x * s (single precision) shifted by half a
// pixel, in pixels, before the 1/32 encoding, so it is not a rounding to the
// nearest 1/32.
inline std::int32_t PanoramaEntryX(float x, EntryUnit encoding, bool scaled, float s) {
    if (!scaled) {
        return encoding == EntryUnit::kWholePixel
                   ? TruncateFloatToEntry(x)
                   : TruncateFloatToEntry(x * static_cast<float>(kSubpixelScale));
    }
    const double pixels = static_cast<double>(x * s) + 0.5;
    return encoding == EntryUnit::kWholePixel ? TruncateToEntry(pixels)
                                              : TruncateToEntry(pixels * kSubpixelScale);
}

// Row entry of input position y; rows are never scaled.
inline std::int32_t PanoramaEntryY(float y, EntryUnit encoding) {
    return encoding == EntryUnit::kWholePixel
               ? TruncateFloatToEntry(y)
               : TruncateFloatToEntry(y * static_cast<float>(kSubpixelScale));
}

// Whether an entry pair samples inside the input frame: whole pixels anywhere
// in it; 1/32 entries with an integer part up to W - 2 and H - 2, so the
// bilinear kernel's right and lower neighbours exist.
inline bool PanoramaEntryInside(std::int32_t xe, std::int32_t ye, EntryUnit encoding,
                                int inputWidth, int inputHeight) {
    if (encoding == EntryUnit::kWholePixel) {
        return WholePixelInside(xe, inputWidth) && WholePixelInside(ye, inputHeight);
    }
    return BilinearBaseInside(xe >> kSubpixelBits, inputWidth) &&
           BilinearBaseInside(ye >> kSubpixelBits, inputHeight);
}

}  // namespace dewarping
