// The loop of AreaRefine (area_pyramid.h), shared by the plain build and the
// AVX2 one (area_kernels_avx2.cpp), which instantiates it with its own sums
// so that the whole loop is compiled for that set. Internal to those files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "remap/area_pyramid.h"
#include "remap/fixed_point.h"
#include "remap/plane_kernels.h"

namespace dewarping {
namespace area_detail {

constexpr int kMaxTaps = kAreaMaxSpan / kSubpixelScale + 2;

// The pixels an interval [lo, lo + width) of 1/32 level pixel overlaps, each
// with its overlap, indices clamped into 0 .. size - 1; returns their number.
inline int AxisTaps(std::int32_t lo, std::int32_t width, int size, int* index, int* weight) {
    const std::int32_t hi = lo + width;
    const std::int32_t half = kSubpixelScale / 2;
    int k = (lo + half) >> kSubpixelBits;
    int n = 0;
    for (; n < kMaxTaps; ++k) {
        const std::int32_t a = k * kSubpixelScale - half, b = a + kSubpixelScale;
        if (a >= hi) break;
        const std::int32_t w = std::min(hi, b) - std::max(lo, a);
        index[n] = plane_detail::Clamp(k, 0, size - 1);
        weight[n] = w;
        ++n;
    }
    return n;
}

inline std::int32_t AtLevel(std::int32_t v, int l) {
    return ((v + kSubpixelScale / 2) >> l) - kSubpixelScale / 2;
}

// The weighted sums over the taps, channels [0, Channels) of Bpp-byte pixels.
template <int Bpp, int Channels>
inline void BoxSums(const InputFrame& f, const int* ix, const int* wx, int nx, const int* iy,
                    const int* wy, int ny, std::int32_t* sum) {
    for (int k = 0; k < Channels; ++k) sum[k] = 0;
    for (int b = 0; b < ny; ++b) {
        const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(iy[b]) * f.stride;
        std::int32_t acc[Channels] = {};
        for (int a = 0; a < nx; ++a) {
            const std::uint8_t* px = row + ix[a] * Bpp;
            for (int k = 0; k < Channels; ++k) acc[k] += wx[a] * px[k];
        }
        for (int k = 0; k < Channels; ++k) sum[k] += wy[b] * acc[k];
    }
}

// floor(2^32 / w) + 1 for w = 1 .. kAreaMaxSpan: num * R[w] >> 32 is
// floor(num / w) exactly for num < 2^24 (the error, below num / 2^32 <
// 2^-8 <= 1 / w, never reaches the next integer).
struct Reciprocals {
    std::uint64_t r[kAreaMaxSpan + 1] = {};
    constexpr Reciprocals() {
        for (int w = 1; w <= kAreaMaxSpan; ++w) r[w] = (std::uint64_t{1} << 32) / w + 1;
    }
};
inline constexpr Reciprocals kReciprocals{};

// (sum + Wx Wy / 2) / (Wx Wy) rounded down, sum at most 255 Wx Wy < 2^24,
// as floor(floor(num / Wx) / Wy): two multiplications.
inline std::uint8_t RoundedMean(std::int32_t sum, std::int32_t wx, std::int32_t wy) {
    const std::uint64_t num = static_cast<std::uint64_t>(sum + wx * wy / 2);
    const std::uint64_t q = (num * kReciprocals.r[wx]) >> 32;
    return static_cast<std::uint8_t>((q * kReciprocals.r[wy]) >> 32);
}

// AreaRefine's loop; vector(f, channels, x0, nx, wx, iy, wy, ny, sums) gives
// the sums of taps x0 .. x0 + nx - 1 (consecutive, none clamped) where it
// can (true) and the plain sums are taken where it cannot.
template <class Vector>
void AreaRefineLoop(const Vector& vector, const AreaPyramid& p, int planeIndex,
                    const InputFrame& base, SampleRule rule, const std::int32_t* xs,
                    const std::int32_t* ys, const std::uint32_t* footprints, bool chroma,
                    std::ptrdiff_t n, int channels, std::uint8_t* dst, int dstBpp) {
    // The rows' taps of the last entry, kept while its rows are the same.
    int lastLevel = -1;
    std::int32_t lastY = 0, lastWy = 0;
    int iy[kMaxTaps], wys[kMaxTaps], ny = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::uint32_t f = chroma ? footprints[2 * i] : footprints[i];
        if (f == 0) continue;
        int wx = static_cast<int>(f & 0xFFFF), wy = static_cast<int>(f >> 16);
        if (chroma) {
            wx >>= 1;
            wy >>= 1;
            if (wx <= kAreaMinFootprint && wy <= kAreaMinFootprint) continue;
        }
        const std::int32_t x = xs[i], y = ys[i];
        if (chroma) {
            // Blocks the rule reads as black stay so.
            const bool clamped =
                rule == SampleRule::kBilinearClamped || rule == SampleRule::kBicubicClamped;
            if (clamped ? (x | y) == 0 : x < 0 || y < 0) continue;
        }
        const int l = std::min(AreaLevelOf(wx, wy), p.levels);
        const InputFrame f0 = l == 0 ? base : p.Level(planeIndex, l);
        // (Narrowed to the span only beyond the deepest level.)
        const std::int32_t Wx = std::min(std::max(wx >> l, kSubpixelScale), kAreaMaxSpan);
        const std::int32_t Wy = std::min(std::max(wy >> l, kSubpixelScale), kAreaMaxSpan);
        const std::int32_t cx = AtLevel(x, l), cy = AtLevel(y, l);
        int ix[kMaxTaps], wxs[kMaxTaps];
        const std::int32_t lo = cx - (Wx >> 1);
        const int nx = AxisTaps(lo, Wx, f0.width, ix, wxs);
        if (l != lastLevel || cy != lastY || Wy != lastWy) {
            ny = AxisTaps(cy - (Wy >> 1), Wy, f0.height, iy, wys);
            lastLevel = l;
            lastY = cy;
            lastWy = Wy;
        }
        std::uint8_t* d = dst + i * dstBpp;
        std::int32_t sums[4];
        const bool consecutive =
            ix[nx - 1] == ix[0] + nx - 1 && ix[0] == ((lo + kSubpixelScale / 2) >> kSubpixelBits);
        if (!consecutive || !vector(f0, channels, ix[0], nx, wxs, iy, wys, ny, sums)) {
            switch (f0.bytesPerPixel * 4 + channels) {
                case 1 * 4 + 1:
                    BoxSums<1, 1>(f0, ix, wxs, nx, iy, wys, ny, sums);
                    break;
                case 2 * 4 + 2:
                    BoxSums<2, 2>(f0, ix, wxs, nx, iy, wys, ny, sums);
                    break;
                case 3 * 4 + 3:
                    BoxSums<3, 3>(f0, ix, wxs, nx, iy, wys, ny, sums);
                    break;
                default:
                    BoxSums<4, 3>(f0, ix, wxs, nx, iy, wys, ny, sums);
                    break;
            }
        }
        for (int k = 0; k < channels; ++k) d[k] = RoundedMean(sums[k], Wx, Wy);
    }
}

}  // namespace area_detail
}  // namespace dewarping
