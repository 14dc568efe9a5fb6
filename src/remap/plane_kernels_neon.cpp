// NEON plane samplers (aarch64): eight entries at a time, the same integer
// arithmetic as the scalar ones (plane_kernels.h), hence the same bytes.
//
// As in the AVX2 twin, every rule becomes one bilinear step over a
// neighbour pair that lies inside the plane: an integer part beyond the last
// pair (xi > size - 2) moves to size - 2 with the whole weight on the right
// neighbour (f = 32), one below 0 moves to 0 with the whole weight on the
// left (f = 0); whole-pixel entries are the case f = 0. Per entry two loads
// fetch the upper and the lower pair (2 bytes each for a 1-byte plane, 4 for
// an interleaved UV plane), never a byte beyond them. An unzip splits the
// pairs into left and right neighbours; then
//   (32 - fy)((32 - fx) p00 + fx p10) + fy((32 - fx) p01 + fx p11)
// with the horizontal blends in 16 bits (at most 8,160) and the vertical
// one in 32, and vrshrn_n_u32(s, 10) = (s + 512) >> 10. The black corner of
// the clamped rule is the upper-left neighbour at (0, 0) (after the move,
// only that one can be); lanes the rule refuses are set to the plane's
// black.
//
// Planes of 2^31 bytes or more, or below 2 x 2 pixels, are left to the
// scalar kernels, and so is the last n % 8 of a run.
//
// The YUV -> RGB rows and the block chroma entries follow below; the
// streaming-store variant of the rows exists for AVX2 only.
#include "remap/plane_kernels.h"

#include "remap/kernel_table.h"

#if defined(__aarch64__)
#define DEWARPING_HAVE_NEON_KERNELS 1
#include <arm_neon.h>

#include <cstring>
#endif

namespace dewarping {

#if defined(DEWARPING_HAVE_NEON_KERNELS)

namespace {

constexpr int kLanes = 8;

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32x4_t U(int32x4_t v) { return vreinterpretq_u32_s32(v); }

// Integer part and fraction of four coordinates, moved so that the pair
// (i, i + 1) lies inside 0 .. size - 1 (last = size - 2). Bilinear: the
// entry is first clamped into 0 .. (size - 1) * 32, which leaves the clamped
// blend as it is; an integer part of size - 1 then becomes size - 2 with the
// fraction 32.
inline void PairInside(int32x4_t v, bool bilinear, int32x4_t last, int32x4_t end, int32x4_t* i,
                       int32x4_t* f) {
    const int32x4_t zero = vdupq_n_s32(0);
    if (bilinear) {
        const int32x4_t c = vminq_s32(vmaxq_s32(v, zero), end);
        *i = vminq_s32(vshrq_n_s32(c, kSubpixelBits), last);
        *f = vsubq_s32(c, vshlq_n_s32(*i, kSubpixelBits));
        return;
    }
    *f = vandq_s32(vreinterpretq_s32_u32(vcgtq_s32(v, last)), vdupq_n_s32(kSubpixelScale));
    *i = vminq_s32(vmaxq_s32(v, zero), last);
}

// Lanes the rule turns black (all ones), before any move.
template <SampleRule Rule>
inline uint32x4_t Refused(int32x4_t x, int32x4_t y, int w, int h) {
    const int32x4_t zero = vdupq_n_s32(0);
    if constexpr (Rule == SampleRule::kNearestMarked || Rule == SampleRule::kNearestRaw) {
        uint32x4_t take = vandq_u32(vcltq_u32(U(x), vdupq_n_u32(static_cast<std::uint32_t>(w))),
                                    vcltq_u32(U(y), vdupq_n_u32(static_cast<std::uint32_t>(h))));
        if (Rule == SampleRule::kNearestMarked) take = vbicq_u32(take, vceqq_s32(vorrq_s32(x, y), zero));
        return vmvnq_u32(take);
    } else if constexpr (Rule == SampleRule::kBilinearInset) {
        const int32x4_t minEntry = vdupq_n_s32(kInsetBilinearMinEntry);
        const int32x4_t xi = vshrq_n_s32(x, kSubpixelBits), yi = vshrq_n_s32(y, kSubpixelBits);
        const uint32x4_t take =
            vandq_u32(vandq_u32(vcgeq_s32(x, minEntry), vcltq_s32(xi, vdupq_n_s32(w - kInsetBilinearEndMargin))),
                      vandq_u32(vcgeq_s32(y, minEntry), vcltq_s32(yi, vdupq_n_s32(h - kInsetBilinearEndMargin))));
        return vmvnq_u32(take);
    } else if constexpr (Rule == SampleRule::kBilinearEdge) {
        return vcltq_s32(vorrq_s32(x, y), zero);  // a negative coordinate
    } else {
        return vdupq_n_u32(0);
    }
}

// Two vectors of four 32-bit lanes as one of eight 16-bit lanes.
inline uint16x8_t Narrow(int32x4_t a, int32x4_t b) {
    return vcombine_u16(vmovn_u32(U(a)), vmovn_u32(U(b)));
}
inline uint16x8_t Narrow(uint32x4_t a, uint32x4_t b) {
    return vcombine_u16(vmovn_u32(a), vmovn_u32(b));
}

// (32 - fy) top + fy bottom, rounded and shifted, for eight 16-bit lanes.
inline uint16x8_t Vertical(uint16x8_t top, uint16x8_t bottom, uint16x8_t gy, uint16x8_t fy) {
    const uint32x4_t lo = vmlal_u16(vmull_u16(vget_low_u16(top), vget_low_u16(gy)),
                                    vget_low_u16(bottom), vget_low_u16(fy));
    const uint32x4_t hi = vmlal_high_u16(vmull_high_u16(top, gy), bottom, fy);
    return vcombine_u16(vrshrn_n_u32(lo, kBilinearWeightBits), vrshrn_n_u32(hi, kBilinearWeightBits));
}

// One plane as the vector loop reads it.
struct PlaneLanes {
    const std::uint8_t* src;
    std::ptrdiff_t rowBytes;
    int width, height;
    int32x4_t lastX, lastY, endX, endY, stride;
    std::uint8_t black0, black1;

    explicit PlaneLanes(const InputFrame& p)
        : src(p.pixels),
          rowBytes(p.stride),
          width(p.width),
          height(p.height),
          lastX(vdupq_n_s32(p.width - 2)),
          lastY(vdupq_n_s32(p.height - 2)),
          endX(vdupq_n_s32(ClampedBilinearEnd(p.width))),
          endY(vdupq_n_s32(ClampedBilinearEnd(p.height))),
          stride(vdupq_n_s32(static_cast<std::int32_t>(p.stride))),
          black0(p.black[0]),
          black1(p.black[1]) {}
};

// Whether the vector loop may sample this plane: at least 2 x 2 pixels, and
// every byte offset below 2^31.
inline bool VectorFits(const InputFrame& p) {
    const std::int64_t lastByte = static_cast<std::int64_t>(p.height - 1) * p.stride +
                                  static_cast<std::int64_t>(p.width) * p.bytesPerPixel;
    return p.width >= 2 && p.height >= 2 && lastByte <= 0x7FFFFFFF;
}

// Eight entries sampled into dst (8 or 16 bytes). Inside: every entry is
// known to be one RunInside admits, and is sampled as it stands (clamped
// rule only).
template <SampleRule Rule, int Bpp, bool Inside = false>
__attribute__((always_inline)) inline void Sample8(const PlaneLanes& c, const std::int32_t* xs,
                                                   const std::int32_t* ys, std::uint8_t* dst) {
    static_assert(!Inside || Rule == SampleRule::kBilinearClamped, "the clamped rule only");
    constexpr bool kBilinear = Rule != SampleRule::kNearestMarked && Rule != SampleRule::kNearestRaw;
    const int32x4_t zero = vdupq_n_s32(0);
    int32x4_t xi[2], fx[2], yi[2], fy[2];
    uint32x4_t refused[2], corner[2];
    std::int32_t off[kLanes];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const int32x4_t x = vld1q_s32(xs + 4 * h), y = vld1q_s32(ys + 4 * h);
        refused[h] = Refused<Rule>(x, y, c.width, c.height);
        if constexpr (Inside) {
            const int32x4_t mask = vdupq_n_s32(kSubpixelMask);
            xi[h] = vshrq_n_s32(x, kSubpixelBits);
            yi[h] = vshrq_n_s32(y, kSubpixelBits);
            fx[h] = vandq_s32(x, mask);
            fy[h] = vandq_s32(y, mask);
            corner[h] = vdupq_n_u32(0);
        } else {
            PairInside(x, kBilinear, c.lastX, c.endX, &xi[h], &fx[h]);
            PairInside(y, kBilinear, c.lastY, c.endY, &yi[h], &fy[h]);
            corner[h] = Rule == SampleRule::kBilinearClamped ? vceqq_s32(vorrq_s32(xi[h], yi[h]), zero)
                                                             : vdupq_n_u32(0);
        }
        const int32x4_t col = Bpp == 2 ? vaddq_s32(xi[h], xi[h]) : xi[h];
        vst1q_s32(off + 4 * h, vmlaq_s32(col, yi[h], c.stride));
    }
    const uint16x8_t kOne = vdupq_n_u16(kSubpixelScale);
    const uint16x8_t fx16 = Narrow(fx[0], fx[1]), fy16 = Narrow(fy[0], fy[1]);
    const uint16x8_t gx16 = vsubq_u16(kOne, fx16), gy16 = vsubq_u16(kOne, fy16);
    const uint16x8_t refused16 = Narrow(refused[0], refused[1]);
    const uint16x8_t corner16 = Narrow(corner[0], corner[1]);
    const std::uint8_t* const src = c.src;
    const std::uint8_t* const below = src + c.rowBytes;
    if constexpr (Bpp == 1) {
        std::uint16_t up[kLanes], down[kLanes];
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            up[j] = LoadU16(src + off[j]);
            down[j] = LoadU16(below + off[j]);
        }
        const uint8x16_t t = vreinterpretq_u8_u16(vld1q_u16(up));
        const uint8x16_t b = vreinterpretq_u8_u16(vld1q_u16(down));
        // Upper row in the low half, lower row in the high one.
        uint8x16_t left = vuzp1q_u8(t, b);
        const uint8x16_t right = vuzp2q_u8(t, b);
        if constexpr (Rule == SampleRule::kBilinearClamped && !Inside) {
            const uint8x16_t cornerMask = vcombine_u8(vmovn_u16(corner16), vdup_n_u8(0));
            left = vbslq_u8(cornerMask, vdupq_n_u8(c.black0), left);
        }
        const uint8x8_t gx = vmovn_u16(gx16), fx8 = vmovn_u16(fx16);
        const uint16x8_t top = vmlal_u8(vmull_u8(vget_low_u8(left), gx), vget_low_u8(right), fx8);
        const uint16x8_t bottom = vmlal_u8(vmull_u8(vget_high_u8(left), gx), vget_high_u8(right), fx8);
        uint16x8_t v = Vertical(top, bottom, gy16, fy16);
        if constexpr (Rule != SampleRule::kBilinearClamped) {
            v = vbslq_u16(refused16, vdupq_n_u16(c.black0), v);
        }
        vst1_u8(dst, vmovn_u16(v));
    } else {
        std::uint32_t up[kLanes], down[kLanes];
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            up[j] = LoadU32(src + off[j]);
            down[j] = LoadU32(below + off[j]);
        }
        // Pairs (U V of the left pixel, U V of the right one) split into the
        // left pixels' U V and the right ones', eight of each.
        const uint16x8_t t0 = vreinterpretq_u16_u32(vld1q_u32(up));
        const uint16x8_t t1 = vreinterpretq_u16_u32(vld1q_u32(up + 4));
        const uint16x8_t b0 = vreinterpretq_u16_u32(vld1q_u32(down));
        const uint16x8_t b1 = vreinterpretq_u16_u32(vld1q_u32(down + 4));
        uint16x8_t tl = vuzp1q_u16(t0, t1);
        const uint16x8_t tr = vuzp2q_u16(t0, t1);
        const uint16x8_t bl = vuzp1q_u16(b0, b1), br = vuzp2q_u16(b0, b1);
        const uint16x8_t blackPair = vdupq_n_u16(static_cast<std::uint16_t>(c.black0 | c.black1 << 8));
        if constexpr (Rule == SampleRule::kBilinearClamped && !Inside) {
            tl = vbslq_u16(corner16, blackPair, tl);
        }
        // Each entry's weights in both bytes of its U V pair.
        const uint8x16_t gx = vreinterpretq_u8_u16(vmulq_n_u16(gx16, 0x0101));
        const uint8x16_t fx8 = vreinterpretq_u8_u16(vmulq_n_u16(fx16, 0x0101));
        const auto horizontal = [&](uint16x8_t l, uint16x8_t r, uint16x8_t* lo, uint16x8_t* hi) {
            const uint8x16_t l8 = vreinterpretq_u8_u16(l), r8 = vreinterpretq_u8_u16(r);
            *lo = vmlal_u8(vmull_u8(vget_low_u8(l8), vget_low_u8(gx)), vget_low_u8(r8), vget_low_u8(fx8));
            *hi = vmlal_high_u8(vmull_high_u8(l8, gx), r8, fx8);
        };
        uint16x8_t top0, top1, bottom0, bottom1;  // entries 0..3 and 4..7, U V per entry
        horizontal(tl, tr, &top0, &top1);
        horizontal(bl, br, &bottom0, &bottom1);
        uint16x8_t v0 = Vertical(top0, bottom0, vzip1q_u16(gy16, gy16), vzip1q_u16(fy16, fy16));
        uint16x8_t v1 = Vertical(top1, bottom1, vzip2q_u16(gy16, gy16), vzip2q_u16(fy16, fy16));
        if constexpr (Rule != SampleRule::kBilinearClamped) {
            const uint16x8_t blackUV = vreinterpretq_u16_u32(
                vdupq_n_u32(static_cast<std::uint32_t>(c.black0) | static_cast<std::uint32_t>(c.black1) << 16));
            v0 = vbslq_u16(vzip1q_u16(refused16, refused16), blackUV, v0);
            v1 = vbslq_u16(vzip2q_u16(refused16, refused16), blackUV, v1);
        }
        vst1q_u8(dst, vcombine_u8(vmovn_u16(v0), vmovn_u16(v1)));
    }
}

// Whether every entry of the vector loop's part of a run (the first n - n %
// 8) lies where the clamped rule changes nothing and no neighbour is the
// black corner: 0 <= x <= (w - 2) * 32 + 31 and 32 <= y <= (h - 2) * 32 + 31
// (unsigned maxima: a negative entry is huge). Such runs, nearly all of a
// view that looks inside the frame, are sampled without the clamps and the
// corner test.
inline bool RunInside(const PlaneLanes& c, const std::int32_t* xs, const std::int32_t* ys,
                      std::ptrdiff_t n) {
    if (c.height < 3) return false;
    const uint32x4_t down = vdupq_n_u32(kSubpixelScale);
    uint32x4_t mx = vdupq_n_u32(0), my = mx;
    for (std::ptrdiff_t i = 0; i + kLanes <= n; i += kLanes) {
        mx = vmaxq_u32(vmaxq_u32(mx, U(vld1q_s32(xs + i))), U(vld1q_s32(xs + i + 4)));
        my = vmaxq_u32(vmaxq_u32(my, vsubq_u32(U(vld1q_s32(ys + i)), down)),
                       vsubq_u32(U(vld1q_s32(ys + i + 4)), down));
    }
    const std::uint32_t limitX = static_cast<std::uint32_t>((c.width - 2) * kSubpixelScale + kSubpixelMask);
    const std::uint32_t limitY = static_cast<std::uint32_t>((c.height - 3) * kSubpixelScale + kSubpixelMask);
    return vmaxvq_u32(mx) <= limitX && vmaxvq_u32(my) <= limitY;
}

template <SampleRule Rule, int Bpp>
void SampleNeon(const InputFrame& p, const std::int32_t* xs, const std::int32_t* ys,
                std::ptrdiff_t n, std::uint8_t* dst) {
    // The scalar kernel, through the pointer: nothing inline from a shared
    // header is instantiated in this file.
    const PlaneSampler scalar = KernelsOf(KernelIsa::kScalar)->Plane(Rule, Bpp);
    if (!VectorFits(p)) return scalar(p, xs, ys, n, dst);
    const PlaneLanes c(p);
    std::ptrdiff_t i = 0;
    if (Rule == SampleRule::kBilinearClamped && RunInside(c, xs, ys, n)) {
        for (; i + kLanes <= n; i += kLanes) {
            Sample8<SampleRule::kBilinearClamped, Bpp, true>(c, xs + i, ys + i, dst + i * Bpp);
        }
    } else {
        for (; i + kLanes <= n; i += kLanes) Sample8<Rule, Bpp>(c, xs + i, ys + i, dst + i * Bpp);
    }
    if (i < n) scalar(p, xs + i, ys + i, n - i, dst + i * Bpp);
}

template <int Bpp>
PlaneSampler NeonSampler(SampleRule rule) {
    switch (rule) {
        case SampleRule::kNearestMarked:
            return SampleNeon<SampleRule::kNearestMarked, Bpp>;
        case SampleRule::kNearestRaw:
            return SampleNeon<SampleRule::kNearestRaw, Bpp>;
        case SampleRule::kBilinearClamped:
            return SampleNeon<SampleRule::kBilinearClamped, Bpp>;
        case SampleRule::kBilinearInset:
            return SampleNeon<SampleRule::kBilinearInset, Bpp>;
        default:  // the chroma rule under the inset one
            break;
    }
    return SampleNeon<SampleRule::kBilinearEdge, Bpp>;
}

// Conversion: eight pixels per step in 32-bit lanes, with the coefficients
// of color/yuv_rgb.h, the same products, shift and clamp (two saturating
// narrows: to 0 .. 65535, then to 0 .. 255). A structured store interleaves
// the three channels (and alpha).
struct YuvLanes {
    std::int32_t yOffset, yGain, vToR, uToG, vToG, uToB;
    explicit YuvLanes(const ColorCoeffs& c)
        : yOffset(c.yOffset), yGain(c.yGain), vToR(c.vToR), uToG(c.uToG), vToG(c.vToG), uToB(c.uToB) {}
};

// The chroma parts of the three channel sums, per pixel (four lanes).
struct ChromaTerms {
    int32x4_t r, g, b;
};

inline ChromaTerms ChromaOf(const YuvLanes& k, int32x4_t u, int32x4_t v) {
    const int32x4_t mid = vdupq_n_s32(kChromaZero);
    u = vsubq_s32(u, mid);
    v = vsubq_s32(v, mid);
    return {vmulq_n_s32(v, k.vToR), vmlaq_n_s32(vmulq_n_s32(u, k.uToG), v, k.vToG),
            vmulq_n_s32(u, k.uToB)};
}

inline int32x4_t Low32(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))); }
inline int32x4_t High32(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_high_u16(v)); }

// (ly + t) >> 13 for pixels 0..3 and 4..7, clamped to bytes.
inline uint8x8_t Channel(int32x4_t ly0, int32x4_t ly1, int32x4_t t0, int32x4_t t1) {
    return vqmovn_u16(vcombine_u16(vqmovun_s32(vshrq_n_s32(vaddq_s32(ly0, t0), kColorBits)),
                                   vqmovun_s32(vshrq_n_s32(vaddq_s32(ly1, t1), kColorBits))));
}

template <int Bpp, int RedIndex>
inline void YuvRow8(const YuvLanes& k, const std::uint8_t* y, const ChromaTerms (&t)[2],
                    std::uint8_t* d) {
    const uint16x8_t y16 = vmovl_u8(vld1_u8(y));
    const int32x4_t off = vdupq_n_s32(k.yOffset), rnd = vdupq_n_s32(kColorRound);
    const int32x4_t ly0 = vmlaq_n_s32(rnd, vsubq_s32(Low32(y16), off), k.yGain);
    const int32x4_t ly1 = vmlaq_n_s32(rnd, vsubq_s32(High32(y16), off), k.yGain);
    const uint8x8_t r = Channel(ly0, ly1, t[0].r, t[1].r);
    const uint8x8_t g = Channel(ly0, ly1, t[0].g, t[1].g);
    const uint8x8_t b = Channel(ly0, ly1, t[0].b, t[1].b);
    const uint8x8_t first = RedIndex == 0 ? r : b, third = RedIndex == 0 ? b : r;
    if constexpr (Bpp == 4) {
        vst4_u8(d, (uint8x8x4_t{{first, g, third, vdup_n_u8(kOpaque)}}));
    } else {
        vst3_u8(d, (uint8x8x3_t{{first, g, third}}));
    }
}

template <int Bpp, int RedIndex, int Step>
void YuvBlocksToPackedNeon(const ColorCoeffs& c, const std::uint8_t* y0, const std::uint8_t* y1,
                           const std::uint8_t* u, const std::uint8_t* v, std::ptrdiff_t n,
                           std::uint8_t* d0, std::uint8_t* d1) {
    const YuvLanes k(c);
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        // The four blocks' U and V (8 interleaved bytes, or 4 of each row),
        // each repeated for the block's two pixels.
        uint8x8_t us, vs;
        if constexpr (Step == 2) {
            const uint8x8_t pairs = vld1_u8(u + i);
            us = vuzp1_u8(pairs, pairs);
            vs = vuzp2_u8(pairs, pairs);
        } else {
            us = vreinterpret_u8_u32(vdup_n_u32(LoadU32(u + i / 2)));
            vs = vreinterpret_u8_u32(vdup_n_u32(LoadU32(v + i / 2)));
        }
        const uint16x8_t u16 = vmovl_u8(vzip1_u8(us, us)), v16 = vmovl_u8(vzip1_u8(vs, vs));
        const ChromaTerms t[2] = {ChromaOf(k, Low32(u16), Low32(v16)),
                                  ChromaOf(k, High32(u16), High32(v16))};
        YuvRow8<Bpp, RedIndex>(k, y0 + i, t, d0 + i * Bpp);
        if (y1 != nullptr) YuvRow8<Bpp, RedIndex>(k, y1 + i, t, d1 + i * Bpp);
    }
    if (i < n) {
        KernelsOf(KernelIsa::kScalar)->YuvToPacked(Bpp, RedIndex, Step)(
            c, y0 + i, y1 != nullptr ? y1 + i : nullptr, u + i / 2 * Step, v + i / 2 * Step, n - i,
            d0 + i * Bpp, d1 != nullptr ? d1 + i * Bpp : nullptr);
    }
}

template <int Bpp, int Red>
YuvToPackedRows NeonYuvBlocks(int step) {
    return step == 2 ? YuvBlocksToPackedNeon<Bpp, Red, 2> : YuvBlocksToPackedNeon<Bpp, Red, 1>;
}

// Block chroma entries, four blocks per step: a de-interleaving load splits
// each row's entries into the blocks' left (2j) and right (2j + 1) ones.
void DeriveBlockChromaNeon(SampleRule luma, const std::int32_t* x0, const std::int32_t* y0,
                           const std::int32_t* x1, const std::int32_t* y1, std::ptrdiff_t blocks,
                           int w, int h, std::int32_t* cx, std::int32_t* cy) {
    const BlockChromaDeriver scalar = KernelsOf(KernelIsa::kScalar)->blockChroma;
    if (luma == SampleRule::kBilinearEdge) return scalar(luma, x0, y0, x1, y1, blocks, w, h, cx, cy);
    const int32x4_t zero = vdupq_n_s32(0), none = vdupq_n_s32(-1);
    const int32x4_t endX = vdupq_n_s32(ClampedBilinearEnd(w)), endY = vdupq_n_s32(ClampedBilinearEnd(h));
    const auto takes = [&](int32x4_t x, int32x4_t y) -> uint32x4_t {
        switch (luma) {
            case SampleRule::kNearestMarked:
                return vmvnq_u32(Refused<SampleRule::kNearestMarked>(x, y, w, h));
            case SampleRule::kNearestRaw:
                return vmvnq_u32(Refused<SampleRule::kNearestRaw>(x, y, w, h));
            default:
                return vmvnq_u32(Refused<SampleRule::kBilinearInset>(x, y, w, h));
        }
    };
    const bool nearest = luma == SampleRule::kNearestMarked || luma == SampleRule::kNearestRaw;
    constexpr int kBlocks = 4;
    std::ptrdiff_t j = 0;
    for (; j + kBlocks <= blocks; j += kBlocks) {
        const int32x4x2_t ux = vld2q_s32(x0 + 2 * j), uy = vld2q_s32(y0 + 2 * j);
        int32x4_t rx, ry;
        if (nearest) {
            // The top-left entry of each block decides.
            const uint32x4_t take = takes(ux.val[0], uy.val[0]);
            rx = vbslq_s32(take, vshrq_n_s32(ux.val[0], 1), none);
            ry = vbslq_s32(take, vshrq_n_s32(uy.val[0], 1), none);
        } else {
            const int32x4x2_t lx = vld2q_s32(x1 + 2 * j), ly = vld2q_s32(y1 + 2 * j);
            int32x4_t xv[4] = {ux.val[0], ux.val[1], lx.val[0], lx.val[1]};
            int32x4_t yv[4] = {uy.val[0], uy.val[1], ly.val[0], ly.val[1]};
            uint32x4_t black = vdupq_n_u32(0);
            int32x4_t sx = vdupq_n_s32(2), sy = sx;  // rounding of the mean of four
#pragma GCC unroll 4
            for (int e = 0; e < 4; ++e) {
                uint32x4_t bad;
                if (luma == SampleRule::kBilinearClamped) {
                    xv[e] = vminq_s32(vmaxq_s32(xv[e], zero), endX);
                    yv[e] = vminq_s32(vmaxq_s32(yv[e], zero), endY);
                    bad = vceqq_s32(vorrq_s32(xv[e], yv[e]), zero);
                } else {
                    bad = vmvnq_u32(takes(xv[e], yv[e]));
                    xv[e] = vbicq_s32(xv[e], vreinterpretq_s32_u32(bad));  // keeps the sums in range
                    yv[e] = vbicq_s32(yv[e], vreinterpretq_s32_u32(bad));
                }
                black = vorrq_u32(black, bad);
                sx = vaddq_s32(sx, xv[e]);
                sy = vaddq_s32(sy, yv[e]);
            }
            const int32x4_t blackEntry = luma == SampleRule::kBilinearClamped ? zero : none;
            const int32x4_t quarter = vdupq_n_s32(kSubpixelScale / 4);
            rx = vbslq_s32(black, blackEntry, vsubq_s32(vshrq_n_s32(sx, 3), quarter));
            ry = vbslq_s32(black, blackEntry, vsubq_s32(vshrq_n_s32(sy, 3), quarter));
        }
        vst1q_s32(cx + j, rx);
        vst1q_s32(cy + j, ry);
    }
    if (j < blocks) {
        scalar(luma, x0 + 2 * j, y0 + 2 * j, x1 + 2 * j, y1 + 2 * j, blocks - j, w, h, cx + j, cy + j);
    }
}

}  // namespace

// Every rule on both plane layouts, every row layout (no streaming stores)
// and the block chroma.
void FillNeonPlaneKernels(KernelTable& table) {
    for (SampleRule r : {SampleRule::kNearestMarked, SampleRule::kNearestRaw,
                         SampleRule::kBilinearClamped, SampleRule::kBilinearInset,
                         SampleRule::kBilinearEdge}) {
        table.plane[static_cast<int>(r)][0] = NeonSampler<1>(r);
        table.plane[static_cast<int>(r)][1] = NeonSampler<2>(r);
    }
    for (int step : {1, 2}) {
        table.yuvToPacked[0][0][step - 1] = NeonYuvBlocks<3, 0>(step);
        table.yuvToPacked[0][1][step - 1] = NeonYuvBlocks<3, 2>(step);
        table.yuvToPacked[1][0][step - 1] = NeonYuvBlocks<4, 0>(step);
        table.yuvToPacked[1][1][step - 1] = NeonYuvBlocks<4, 2>(step);
    }
    table.blockChroma = DeriveBlockChromaNeon;
}

#else

void FillNeonPlaneKernels(KernelTable&) {}

#endif

}  // namespace dewarping
