// Per-pixel sampling shared by the remap passes. A kernel walks a span of
// table entries in order and writes one output pixel per entry; it knows
// nothing of views or geometry, only the entry encoding:
//
//  - nearest: entries are whole input pixels (column x, row y);
//  - bilinear: entries are 1/32 pixel, integer part x >> 5 (a floor, also for
//    negatives), fraction x & 31; the 2 x 2 neighbours (xi, yi) .. (xi+1,
//    yi+1) are blended with weights (32 - fx)(32 - fy), fx(32 - fy),
//    (32 - fx)fy, fx fy (sum 1024) and rounded half up.
//
// The composite and double-panorama kernels read input pixel (0, 0) as black
// without writing to the host's frame: that makes the no-source pair (0, 0)
// black in both encodings and a bilinear entry near the corner blend in black.
// Entries outside the frame never read outside it: nearest ones come out
// black, bilinear neighbours are clamped to the nearest edge pixel. "Black"
// is the planes' black value, channel by channel; input rows are found
// through the input plane's stride, and a span is written to consecutive
// pixels of one output row.
//
// Each kernel is templated on the input and output bytes per pixel; the pass
// picks the variant once. Byte 3 of a 4-byte output pixel is always 255;
// byte 3 of a 4-byte input pixel is never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remap/fixed_point.h"
#include "remap/span_kernel.h"

namespace dewarping {

// How a kernel reads entry i of its span: from the two full tables, or from
// the packed words (column in the low 16 bits, row in the high ones).
struct SplitEntries {
    const std::int32_t* xs;
    const std::int32_t* ys;
    std::int32_t X(std::ptrdiff_t i) const { return xs[i]; }
    std::int32_t Y(std::ptrdiff_t i) const { return ys[i]; }
};

struct PackedWords {
    const std::uint32_t* words;
    std::int32_t X(std::ptrdiff_t i) const { return static_cast<std::int32_t>(words[i] & 0xFFFFu); }
    std::int32_t Y(std::ptrdiff_t i) const { return static_cast<std::int32_t>(words[i] >> 16); }
};

namespace remap_detail {

inline int ClampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <int OutBpp>
inline void PutBlack(const std::uint8_t* black, std::uint8_t* d) {
    d[0] = black[0];
    d[1] = black[1];
    d[2] = black[2];
    if (OutBpp == 4) d[3] = kOpaque;
}

template <int OutBpp>
inline void PutOpaque(std::uint8_t* d) {
    if (OutBpp == 4) d[3] = kOpaque;
}

template <int InBpp, int OutBpp>
inline void CopyPixel(const std::uint8_t* s, std::uint8_t* d) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    PutOpaque<OutBpp>(d);
}

inline std::uint8_t Blend(int w00, int w10, int w01, int w11, int p00, int p10, int p01, int p11) {
    return static_cast<std::uint8_t>(
        (w00 * p00 + w10 * p10 + w01 * p01 + w11 * p11 + kBilinearRound) >> kBilinearWeightBits);
}

// The four neighbours given as pointers (any of them may be a black pixel).
inline void BlendPointers(const std::uint8_t* p00, const std::uint8_t* p10, const std::uint8_t* p01,
                          const std::uint8_t* p11, int fx, int fy, std::uint8_t* d) {
    const int gx = kSubpixelScale - fx;
    const int gy = kSubpixelScale - fy;
    const int w00 = gx * gy, w10 = fx * gy, w01 = gx * fy, w11 = fx * fy;
    for (int k = 0; k < 3; ++k) {
        d[k] = Blend(w00, w10, w01, w11, p00[k], p10[k], p01[k], p11[k]);
    }
}

// All four neighbours inside the frame: p points at (xi, yi).
template <int InBpp>
inline void BlendInside(const std::uint8_t* p, std::ptrdiff_t stride, int fx, int fy,
                        std::uint8_t* d) {
    BlendPointers(p, p + InBpp, p + stride, p + stride + InBpp, fx, fy, d);
}

// Reference path for a bilinear entry with a neighbour outside the frame or
// at (0, 0): neighbours clamp to the nearest edge pixel, and (0, 0) is black.
template <int InBpp, int OutBpp>
inline void BilinearCareful(const RemapParams& p, std::int32_t x, std::int32_t y, std::uint8_t* d) {
    const int xi = x >> kSubpixelBits, fx = x & kSubpixelMask;
    const int yi = y >> kSubpixelBits, fy = y & kSubpixelMask;
    const int lastX = p.input.width - 1, lastY = p.input.height - 1;
    const int x0 = ClampTo(xi, 0, lastX), x1 = ClampTo(xi + 1, 0, lastX);
    const int y0 = ClampTo(yi, 0, lastY), y1 = ClampTo(yi + 1, 0, lastY);
    const std::ptrdiff_t stride = p.input.stride;
    auto at = [&](int cx, int cy) -> const std::uint8_t* {
        if (cx == 0 && cy == 0) return p.input.black;
        return p.input.pixels + cy * stride + static_cast<std::ptrdiff_t>(cx) * InBpp;
    };
    BlendPointers(at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1), fx, fy, d);
    PutOpaque<OutBpp>(d);
}

}  // namespace remap_detail

namespace remap_detail {

// Whole-pixel entries; entries outside the frame give black. With
// ZeroIsNoSource the pair (0, 0) gives black as well (composite views);
// otherwise it samples input pixel (0, 0) like any other (wall panorama).
template <int InBpp, int OutBpp, bool ZeroIsNoSource, class Entries>
void NearestSpan(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    const std::uint8_t* const src = p.input.pixels;
    const std::ptrdiff_t stride = p.input.stride;
    const int w = p.input.width, h = p.input.height;
    for (std::ptrdiff_t i = 0; i < n; ++i, dst += OutBpp) {
        const std::int32_t x = e.X(i), y = e.Y(i);
        if (WholePixelInside(x, w) && WholePixelInside(y, h) &&
            (!ZeroIsNoSource || (x | y) != 0)) {
            CopyPixel<InBpp, OutBpp>(src + y * stride + static_cast<std::ptrdiff_t>(x) * InBpp,
                                     dst);
        } else {
            PutBlack<OutBpp>(p.output.black, dst);
        }
    }
}

}  // namespace remap_detail

// Composite / double-panorama nearest: whole-pixel entries; (0, 0) and
// entries outside the frame give black.
template <int InBpp, int OutBpp, class Entries>
void RemapSpanNearestMarked(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    remap_detail::NearestSpan<InBpp, OutBpp, true>(p, e, n, dst);
}

// Composite / double-panorama bilinear: 1/32-pixel entries. The cover case
// (all four neighbours inside, none at (0, 0)) is the fast path; everything
// else, the no-source pair included, goes the careful way.
template <int InBpp, int OutBpp, class Entries>
void RemapSpanBilinearClamped(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    using namespace remap_detail;
    const std::uint8_t* const src = p.input.pixels;
    const std::ptrdiff_t stride = p.input.stride;
    const int w = p.input.width, h = p.input.height;
    for (std::ptrdiff_t i = 0; i < n; ++i, dst += OutBpp) {
        const std::int32_t x = e.X(i), y = e.Y(i);
        const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
        if (BilinearBaseInside(xi, w) && BilinearBaseInside(yi, h) && (xi | yi) != 0) {
            BlendInside<InBpp>(src + yi * stride + static_cast<std::ptrdiff_t>(xi) * InBpp, stride,
                               x & kSubpixelMask, y & kSubpixelMask, dst);
            PutOpaque<OutBpp>(dst);
        } else {
            BilinearCareful<InBpp, OutBpp>(p, x, y, dst);
        }
    }
}

// Nearest, raw (wall panorama): whole-pixel entries, black outside the frame;
// (0, 0) is a real sample here.
template <int InBpp, int OutBpp, class Entries>
void RemapSpanNearestRaw(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    remap_detail::NearestSpan<InBpp, OutBpp, false>(p, e, n, dst);
}

// Bilinear, inset (wall panorama): raw 1/32-pixel entries, sampled only when both
// integer parts lie in 1 .. size - 3, else black. Such entries never touch
// (0, 0) nor the frame's edge.
template <int InBpp, int OutBpp, class Entries>
void RemapSpanBilinearInset(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    using namespace remap_detail;
    const std::uint8_t* const src = p.input.pixels;
    const std::ptrdiff_t stride = p.input.stride;
    const int w = p.input.width, h = p.input.height;
    for (std::ptrdiff_t i = 0; i < n; ++i, dst += OutBpp) {
        const std::int32_t x = e.X(i), y = e.Y(i);
        if (InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h)) {
            const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
            BlendInside<InBpp>(src + yi * stride + static_cast<std::ptrdiff_t>(xi) * InBpp, stride,
                               x & kSubpixelMask, y & kSubpixelMask, dst);
            PutOpaque<OutBpp>(dst);
        } else {
            PutBlack<OutBpp>(p.output.black, dst);
        }
    }
}

// Kernel of a kind, for code that picks the kind at compile time.
template <SampleRule Kind, int InBpp, int OutBpp, class Entries>
void RemapSpan(const RemapParams& p, Entries e, std::ptrdiff_t n, std::uint8_t* dst) {
    if constexpr (Kind == SampleRule::kNearestMarked) {
        RemapSpanNearestMarked<InBpp, OutBpp>(p, e, n, dst);
    } else if constexpr (Kind == SampleRule::kBilinearClamped) {
        RemapSpanBilinearClamped<InBpp, OutBpp>(p, e, n, dst);
    } else if constexpr (Kind == SampleRule::kNearestRaw) {
        RemapSpanNearestRaw<InBpp, OutBpp>(p, e, n, dst);
    } else {
        RemapSpanBilinearInset<InBpp, OutBpp>(p, e, n, dst);
    }
}

}  // namespace dewarping
