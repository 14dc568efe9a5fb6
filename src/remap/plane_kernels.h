// Kernels of the format-converting passes: sampling one plane of 1 or 2
// bytes per pixel (a Y, grey, U, V or interleaved UV plane) through a run of
// entries, deriving the chroma-plane entry of each 2 x 2 output block from its
// luma-table entries, and converting sampled YUV into packed RGB. Integer only; they know nothing of
// views, only the entry encodings of remap_kernels.h. Each exists as plain C++
// and, where it pays, as AVX2 (plane_kernels_avx2.cpp) and NEON
// (plane_kernels_neon.cpp); all give the same bytes. The variants are chosen
// through remap/kernel_table.h.
//
// Chroma positions. A chroma sample j is sited at the centre of luma pixels
// 2j and 2j + 1, so a luma coordinate l lies at chroma coordinate
// (l - 0.5) / 2. In 1/32 pixel that is c = (l - 16) >> 1 (a floor), written
// (l >> 1) - 8 so that no entry can overflow; whole pixels take the chroma
// sample that covers the luma pixel, c = l >> 1.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "color/yuv_rgb.h"
#include "plan/sampling.h"
#include "remap/fixed_point.h"
#include "remap/frame.h"
#include "remap/span_kernel.h"

namespace dewarping {

// Samples n entries into n pixels of plane.bytesPerPixel (1 or 2) bytes from
// dst on; the plane's stride is resolved (never 0) and its black is the
// value of "no source".
using PlaneSampler = void (*)(const InputFrame& plane, const std::int32_t* xs,
                              const std::int32_t* ys, std::ptrdiff_t n, std::uint8_t* dst);

// Converts one or two rows of n pixels of Y (y0 into d0 and, unless y1 is
// null, y1 into d1) into packed RGB of bpp 3 or 4 (alpha 255) with red at
// byte redIndex (0 or 2) and blue at 2 - redIndex, one chroma sample per
// 2 x 2 block of pixels: pixel i of either row takes u[(i / 2) * step] and
// v[(i / 2) * step], step 2 for an interleaved UV row.
using YuvToPackedRows = void (*)(const ColorCoeffs& c, const std::uint8_t* y0,
                                 const std::uint8_t* y1, const std::uint8_t* u,
                                 const std::uint8_t* v, std::ptrdiff_t n, std::uint8_t* d0,
                                 std::uint8_t* d1);

// The same bytes, with 4-byte rows that start 16-byte aligned written past
// the caches (streaming stores): for outputs too large to stay in them,
// where a plain store first reads each line it then overwrites. nullptr
// where there is none (3-byte pixels, no AVX2).

// DeriveBlockChroma (below) and its AVX2 and NEON twins, byte for byte the same.
using BlockChromaDeriver = void (*)(SampleRule luma, const std::int32_t* x0, const std::int32_t* y0,
                                    const std::int32_t* x1, const std::int32_t* y1,
                                    std::ptrdiff_t blocks, int w, int h, std::int32_t* cx,
                                    std::int32_t* cy);

namespace plane_detail {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <int Bpp>
inline void Put(const std::uint8_t* s, std::uint8_t* d) {
    d[0] = s[0];
    if (Bpp == 2) d[1] = s[1];
}

// The four neighbours' channel k blended as remap_kernels.h does.
template <int Bpp>
inline void Blend4(const std::uint8_t* p00, const std::uint8_t* p10, const std::uint8_t* p01,
                   const std::uint8_t* p11, int fx, int fy, std::uint8_t* d) {
    const int gx = kSubpixelScale - fx, gy = kSubpixelScale - fy;
    for (int k = 0; k < Bpp; ++k) {
        d[k] = static_cast<std::uint8_t>((gx * gy * p00[k] + fx * gy * p10[k] + gx * fy * p01[k] +
                                          fx * fy * p11[k] + kBilinearRound) >>
                                         kBilinearWeightBits);
    }
}

// Neighbours clamped to the edge; with CornerBlack pixel (0, 0) reads black.
template <int Bpp, bool CornerBlack>
inline void BlendClamped(const InputFrame& p, std::int32_t x, std::int32_t y, std::uint8_t* d) {
    const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
    const int x0 = Clamp(xi, 0, p.width - 1), x1 = Clamp(xi + 1, 0, p.width - 1);
    const int y0 = Clamp(yi, 0, p.height - 1), y1 = Clamp(yi + 1, 0, p.height - 1);
    auto at = [&](int cx, int cy) -> const std::uint8_t* {
        if (CornerBlack && (cx | cy) == 0) return p.black;
        return p.pixels + cy * p.stride + static_cast<std::ptrdiff_t>(cx) * Bpp;
    };
    Blend4<Bpp>(at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1), x & kSubpixelMask,
                y & kSubpixelMask, d);
}

}  // namespace plane_detail

// One plane sampled under a rule; the reference the AVX2 variants match.
template <SampleRule Rule, int Bpp>
void SamplePlane(const InputFrame& p, const std::int32_t* xs, const std::int32_t* ys,
                 std::ptrdiff_t n, std::uint8_t* dst) {
    using namespace plane_detail;
    const int w = p.width, h = p.height;
    for (std::ptrdiff_t i = 0; i < n; ++i, dst += Bpp) {
        const std::int32_t x = xs[i], y = ys[i];
        if constexpr (Rule == SampleRule::kNearestMarked || Rule == SampleRule::kNearestRaw) {
            const bool take = WholePixelInside(x, w) && WholePixelInside(y, h) &&
                              (Rule == SampleRule::kNearestRaw || (x | y) != 0);
            Put<Bpp>(take ? p.pixels + y * p.stride + static_cast<std::ptrdiff_t>(x) * Bpp : p.black,
                     dst);
        } else if constexpr (Rule == SampleRule::kBilinearClamped) {
            BlendClamped<Bpp, true>(p, x, y, dst);
        } else if constexpr (Rule == SampleRule::kBilinearInset) {
            if (InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h)) {
                BlendClamped<Bpp, false>(p, x, y, dst);
            } else {
                Put<Bpp>(p.black, dst);
            }
        } else {
            if (x < 0 || y < 0) {
                Put<Bpp>(p.black, dst);
            } else {
                BlendClamped<Bpp, false>(p, x, y, dst);
            }
        }
    }
}

// A luma entry samples a real pixel under a rule (for the nearest and inset
// rules; a clamped bilinear entry is never refused, only blended with black).
inline bool LumaTakes(SampleRule rule, std::int32_t x, std::int32_t y, int w, int h) {
    switch (rule) {
        case SampleRule::kNearestMarked:
            return WholePixelInside(x, w) && WholePixelInside(y, h) && (x | y) != 0;
        case SampleRule::kNearestRaw:
            return WholePixelInside(x, w) && WholePixelInside(y, h);
        case SampleRule::kBilinearInset:
            return InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h);
        default:
            return true;
    }
}

// Chroma entries of an output chroma row (a YUV output): block j covers the
// luma entries 2j, 2j + 1 of the upper row (x0, y0) and of the lower row
// (x1, y1). Whole pixels: the block's top-left entry decides: where it
// samples a pixel the block takes l >> 1, else (-1, -1), black. Bilinear: the block's position is the rounded mean of its
// four entries, each first clamped into the frame (0 .. (size - 1) * 32, as
// packing does) under the clamped rule; the block is black when any clamped
// entry is the no-source pair (clamped rule) or any entry samples nothing
// (inset rule). Black blocks get the entry (0, 0) under the clamped rule
// (the black corner) and (-1, -1) otherwise.
inline void DeriveBlockChroma(SampleRule luma, const std::int32_t* x0, const std::int32_t* y0,
                              const std::int32_t* x1, const std::int32_t* y1, std::ptrdiff_t blocks,
                              int w, int h, std::int32_t* cx, std::int32_t* cy) {
    // Luma entries come under the table's rules only.
    assert(luma != SampleRule::kBilinearEdge);
    if (luma == SampleRule::kNearestMarked || luma == SampleRule::kNearestRaw) {
        for (std::ptrdiff_t j = 0; j < blocks; ++j) {
            const bool take = LumaTakes(luma, x0[2 * j], y0[2 * j], w, h);
            cx[j] = take ? x0[2 * j] >> 1 : -1;
            cy[j] = take ? y0[2 * j] >> 1 : -1;
        }
        return;
    }
    const std::int32_t endX = ClampedBilinearEnd(w), endY = ClampedBilinearEnd(h);
    for (std::ptrdiff_t j = 0; j < blocks; ++j) {
        const std::int32_t xv[4] = {x0[2 * j], x0[2 * j + 1], x1[2 * j], x1[2 * j + 1]};
        const std::int32_t yv[4] = {y0[2 * j], y0[2 * j + 1], y1[2 * j], y1[2 * j + 1]};
        bool black = false;
        std::int32_t sx = 2, sy = 2;  // rounding of the mean of four
        for (int k = 0; k < 4; ++k) {
            std::int32_t x = xv[k], y = yv[k];
            if (luma == SampleRule::kBilinearClamped) {
                x = plane_detail::Clamp(x, 0, endX);
                y = plane_detail::Clamp(y, 0, endY);
                black = black || (x | y) == 0;
            } else {
                black = black || !LumaTakes(luma, x, y, w, h);
            }
            sx += black ? 0 : x;
            sy += black ? 0 : y;
        }
        if (black) {
            cx[j] = cy[j] = luma == SampleRule::kBilinearClamped ? 0 : -1;
        } else {
            cx[j] = ((sx >> 2) >> 1) - kSubpixelScale / 4;
            cy[j] = ((sy >> 2) >> 1) - kSubpixelScale / 4;
        }
    }
}

// YuvToPackedRows in plain C++.
template <int Bpp, int RedIndex, int Step>
void YuvBlocksToPacked(const ColorCoeffs& c, const std::uint8_t* y0, const std::uint8_t* y1,
                       const std::uint8_t* u, const std::uint8_t* v, std::ptrdiff_t n,
                       std::uint8_t* d0, std::uint8_t* d1) {
    for (int row = 0; row < 2; ++row) {
        const std::uint8_t* y = row == 0 ? y0 : y1;
        std::uint8_t* dst = row == 0 ? d0 : d1;
        if (y == nullptr) return;
        for (std::ptrdiff_t i = 0; i < n; ++i, dst += Bpp) {
            const std::ptrdiff_t ci = i / 2 * Step;
            const RgbPixel px = YuvToRgb(c, y[i], u[ci], v[ci]);
            dst[RedIndex] = px.r;
            dst[1] = px.g;
            dst[2 - RedIndex] = px.b;
            if (Bpp == 4) dst[3] = kOpaque;
        }
    }
}

}  // namespace dewarping
