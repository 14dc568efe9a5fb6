// The bicubic kernels: Catmull-Rom (Keys' cubic with a = -0.5) over the 4 x 4
// input pixels around an entry of 1/32 pixel, for packed 3- and 4-byte
// pixels and for planes of 1 and 2 bytes. Integer only, defined exactly so
// that every instruction set gives the same bytes:
//
//  - an entry splits as the bilinear rules split it: xi = x >> 5 (a floor),
//    phase fx = x & 31; the taps are columns xi - 1 .. xi + 2 and rows
//    yi - 1 .. yi + 2;
//  - the weights of a phase f are kCubicWeights[f][0..3], the cubic's values
//    at distances 1 + t, t, 1 - t, 2 - t (t = f / 32) times 2048, each
//    rounded half up from the exact value n / 32 (n the numerator over
//    65536), the largest of the two middle weights then taking up what the
//    four lack of 2048; phase 0 is (0, 2048, 0, 0), so a whole-pixel entry
//    reads its pixel exactly;
//  - each tap row k is first blended across: h_k = sum_j wx[j] p(k, j) (a
//    32-bit integer), then the rows: v = sum_k wy[k] h_k, at most 255 * 1.5625
//    * 2^22 in magnitude, which int32 holds; the sample is (v + 2^21) >> 22
//    (an arithmetic shift), saturated to 0 .. 255.
//
// Edges follow the rule (plan/sampling.h): clamped taps with a black (0, 0)
// (composite cells), the inset window (wall panorama), negative-is-black
// with clamped taps (chroma under the inset rule). A tap never reads outside
// the frame. Byte 3 of a 4-byte input pixel is never read; byte 3 of a
// 4-byte output pixel is 255.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plan/sampling.h"
#include "remap/fixed_point.h"
#include "remap/frame.h"
#include "remap/span_kernel.h"

namespace dewarping {

constexpr int kCubicWeightBits = 11;                               // 1D weights sum to 2048
constexpr int kCubicShift = 2 * kCubicWeightBits;                  // 22
constexpr std::int32_t kCubicRound = std::int32_t{1} << (kCubicShift - 1);

struct CubicWeightTable {
    std::int16_t w[kSubpixelScale][4];
};

constexpr CubicWeightTable MakeCubicWeights() {
    CubicWeightTable t{};
    for (int f = 0; f < kSubpixelScale; ++f) {
        // 2 * 32^3 times the weights at t = f / 32.
        const std::int64_t T = f, S = kSubpixelScale;
        const std::int64_t n[4] = {
            -T * T * T + 2 * S * T * T - S * S * T,
            3 * T * T * T - 5 * S * T * T + 2 * S * S * S,
            -3 * T * T * T + 4 * S * T * T + S * S * T,
            T * T * T - S * T * T,
        };
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            // n / 32 rounded half up: floor((n + 16) / 32), n of either sign.
            const std::int64_t v = n[k] + 16;
            const std::int64_t q = v >= 0 ? v / 32 : -((-v + 31) / 32);
            t.w[f][k] = static_cast<std::int16_t>(q);
            sum += static_cast<int>(q);
        }
        const int big = f < kSubpixelScale / 2 ? 1 : 2;
        t.w[f][big] = static_cast<std::int16_t>(t.w[f][big] + ((1 << kCubicWeightBits) - sum));
    }
    return t;
}

inline constexpr CubicWeightTable kCubicWeights = MakeCubicWeights();

namespace bicubic_detail {

inline int ClampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline std::uint8_t Saturate(std::int32_t v) {
    const std::int32_t s = (v + kCubicRound) >> kCubicShift;
    return static_cast<std::uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// Channels [0, Channels) of the 16 taps given as pointers (row-major, tap
// (j, k) at taps[4 k + j]), blended as the header says.
template <int Channels>
inline void BlendTaps(const std::uint8_t* const* taps, int fx, int fy, std::uint8_t* d) {
    const std::int16_t* wx = kCubicWeights.w[fx];
    const std::int16_t* wy = kCubicWeights.w[fy];
    for (int c = 0; c < Channels; ++c) {
        std::int32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            std::int32_t h = 0;
            for (int j = 0; j < 4; ++j) h += wx[j] * taps[4 * k + j][c];
            v += wy[k] * h;
        }
        d[c] = Saturate(v);
    }
}

// All 16 taps inside: p points at pixel (xi - 1, yi - 1).
template <int Bpp, int Channels>
inline void BlendInside(const std::uint8_t* p, std::ptrdiff_t stride, int fx, int fy,
                        std::uint8_t* d) {
    const std::uint8_t* taps[16];
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 4; ++j) taps[4 * k + j] = p + k * stride + j * Bpp;
    }
    BlendTaps<Channels>(taps, fx, fy, d);
}

// Taps clamped to the frame; with CornerBlack a tap at (0, 0) reads black.
template <int Bpp, int Channels, bool CornerBlack>
inline void BlendClamped(const std::uint8_t* pixels, std::ptrdiff_t stride, int w, int h,
                         const std::uint8_t* black, std::int32_t x, std::int32_t y,
                         std::uint8_t* d) {
    const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
    const std::uint8_t* taps[16];
    for (int k = 0; k < 4; ++k) {
        const int cy = ClampTo(yi - 1 + k, 0, h - 1);
        for (int j = 0; j < 4; ++j) {
            const int cx = ClampTo(xi - 1 + j, 0, w - 1);
            taps[4 * k + j] = CornerBlack && (cx | cy) == 0
                                  ? black
                                  : pixels + cy * stride + static_cast<std::ptrdiff_t>(cx) * Bpp;
        }
    }
    BlendTaps<Channels>(taps, x & kSubpixelMask, y & kSubpixelMask, d);
}

// The 16 taps of an entry lie inside the frame, none of them at (0, 0):
// integer parts 1 .. size - 3 on both axes, not both 1. (The inset window is
// the same test without the corner.)
inline bool TapsInside(std::int32_t x, std::int32_t y, int w, int h) {
    const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
    return InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h) && (xi != 1 || yi != 1);
}

}  // namespace bicubic_detail

// One entry of a plane (or of packed pixels' first three channels) under a
// bicubic rule: the reference every kernel below is built from.
template <SampleRule Rule, int Bpp, int Channels>
inline void BicubicSample(const std::uint8_t* pixels, std::ptrdiff_t stride, int w, int h,
                          const std::uint8_t* black, std::int32_t x, std::int32_t y,
                          std::uint8_t* d) {
    using namespace bicubic_detail;
    static_assert(IsBicubic(Rule), "a bicubic rule");
    if constexpr (Rule == SampleRule::kBicubicInset) {
        if (InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h)) {
            const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
            BlendInside<Bpp, Channels>(
                pixels + (yi - 1) * stride + static_cast<std::ptrdiff_t>(xi - 1) * Bpp, stride,
                x & kSubpixelMask, y & kSubpixelMask, d);
        } else {
            for (int c = 0; c < Channels; ++c) d[c] = black[c];
        }
    } else if constexpr (Rule == SampleRule::kBicubicClamped) {
        if (TapsInside(x, y, w, h)) {
            const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
            BlendInside<Bpp, Channels>(
                pixels + (yi - 1) * stride + static_cast<std::ptrdiff_t>(xi - 1) * Bpp, stride,
                x & kSubpixelMask, y & kSubpixelMask, d);
        } else {
            BlendClamped<Bpp, Channels, true>(pixels, stride, w, h, black, x, y, d);
        }
    } else {
        if (x < 0 || y < 0) {
            for (int c = 0; c < Channels; ++c) d[c] = black[c];
        } else {
            BlendClamped<Bpp, Channels, false>(pixels, stride, w, h, black, x, y, d);
        }
    }
}

// PlaneSampler under a bicubic rule, in plain C++.
template <SampleRule Rule, int Bpp>
void SamplePlaneBicubic(const InputFrame& p, const std::int32_t* xs, const std::int32_t* ys,
                        std::ptrdiff_t n, std::uint8_t* dst) {
    for (std::ptrdiff_t i = 0; i < n; ++i, dst += Bpp) {
        BicubicSample<Rule, Bpp, Bpp>(p.pixels, p.stride, p.width, p.height, p.black, xs[i], ys[i],
                                      dst);
    }
}

// The span kernel (packed pixels) under a bicubic rule, in plain C++; Entries
// as in remap_kernels.h (SplitEntries or PackedWords).
template <SampleRule Rule, int InBpp, int OutBpp, class Entries>
void RemapSpanBicubic(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    for (std::ptrdiff_t i = 0; i < n; ++i, dst += OutBpp) {
        BicubicSample<Rule, InBpp, 3>(p.input.pixels, p.input.stride, p.input.width,
                                      p.input.height, p.input.black, e.X(i), e.Y(i), dst);
        if (OutBpp == 4) dst[3] = kOpaque;
    }
}

struct KernelTable;

// The bicubic entries of the scalar table (span, packed span and planes of
// the three rules; kBicubicEdge, a chroma rule, has no span entries).
void FillScalarBicubicKernels(KernelTable& table);
// The AVX2 twins where built and run here (nothing otherwise).
void FillAvx2BicubicKernels(KernelTable& table);
// Clears every bicubic entry: for an instruction set without bicubic kernels
// whose loops over the rules filled them with something else.
void ClearBicubicEntries(KernelTable& table);

}  // namespace dewarping
