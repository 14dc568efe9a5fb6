// NEON span kernels (aarch64): four entries at a time, the same integer
// arithmetic as the scalar kernels, hence the same bytes.
//
// Bilinear: per pixel one 8-byte load fetches the upper neighbour pair P00,
// P10 and one the lower pair P01, P11 (3-byte pixels from two bytes before
// P00, so that no load passes P11's last byte; a P00 in column 0 is left to
// the scalar kernel). Table lookups over the four pixels' loads gather the
// left neighbours' channels into one vector and the right ones' into
// another, four bytes per pixel (byte 3 zero). The horizontal pass is
// (32 - fx) P00 + fx P10 in 16 bits (at most 8,160), the vertical one
// (32 - fy) top + fy bottom in 32 bits (at most 261,120), and
// vrshrn_n_u32(s, 10) is (s + 512) >> 10: the scalar sum of four products
// exactly. Lanes outside the all-neighbours-inside case read pixel (1, 1)
// instead and are redone by the scalar kernel (composite) or blacked out
// (wall).
//
// Nearest: one 32-bit load per pixel inside the pixel's row (3-byte pixels
// one byte early, except in column 0); lanes outside the frame (and the
// no-source pair) get the output's black.
//
// No load reads a byte outside the rows of the frame. Byte offsets are
// 64-bit (row times stride, the stride below 2^31). Four 3-byte output
// pixels are stored as exactly 12 bytes. The scalar kernel (through the
// scalar table) finishes the last n % 4 entries.
#include "remap/fixed_point.h"
#include "remap/kernel_choice.h"
#include "remap/span_kernel.h"

#if defined(__aarch64__)
#define DEWARPING_HAVE_NEON_KERNELS 1
#include <arm_neon.h>

#include <algorithm>
#include <cstring>
#endif

namespace dewarping {

#if defined(DEWARPING_HAVE_NEON_KERNELS)

namespace {

constexpr int kLanes = 4;

// Where a kernel's entries come from, and the scalar kernel of the same
// signature that finishes what the vector loop leaves.
struct SplitSpan {
    using Kernel = SpanKernel;
    const std::int32_t* xs;
    const std::int32_t* ys;

    static Kernel Scalar(SampleRule kind, int inBpp, int outBpp) {
        return KernelsOf(KernelIsa::kScalar)->Span(kind, inBpp, outBpp);
    }
    void Load(std::ptrdiff_t i, int32x4_t* x, int32x4_t* y) const {
        *x = vld1q_s32(xs + i);
        *y = vld1q_s32(ys + i);
    }
    void RunScalar(Kernel k, const RemapParams& p, std::ptrdiff_t i, std::ptrdiff_t n,
                   std::uint8_t* dst) const {
        k(p, xs + i, ys + i, n, dst);
    }
};

struct PackedSpan {
    using Kernel = PackedSpanKernel;
    const std::uint32_t* words;

    static Kernel Scalar(SampleRule kind, int inBpp, int outBpp) {
        return KernelsOf(KernelIsa::kScalar)->PackedSpan(kind, inBpp, outBpp);
    }
    void Load(std::ptrdiff_t i, int32x4_t* x, int32x4_t* y) const {
        const uint32x4_t w = vld1q_u32(words + i);
        *x = vreinterpretq_s32_u32(vandq_u32(w, vdupq_n_u32(0xFFFF)));
        *y = vreinterpretq_s32_u32(vshrq_n_u32(w, 16));
    }
    void RunScalar(Kernel k, const RemapParams& p, std::ptrdiff_t i, std::ptrdiff_t n,
                   std::uint8_t* dst) const {
        k(p, words + i, n, dst);
    }
};

// Byte offsets y * stride + x * InBpp of four pixels (y >= 0; x * InBpp may
// be negative by a few bytes), 64-bit.
template <int InBpp>
inline void Offsets(int32x4_t x, int32x4_t y, std::ptrdiff_t stride, std::int64_t* off) {
    const int32x4_t col = InBpp == 4 ? vshlq_n_s32(x, 2) : vmulq_n_s32(x, 3);
    const std::int32_t s = static_cast<std::int32_t>(stride);
    vst1q_s64(off, vmlal_n_s32(vmovl_s32(vget_low_s32(col)), vget_low_s32(y), s));
    vst1q_s64(off + 2, vmlal_high_n_s32(vmovl_high_s32(col), y, s));
}

// The output's black as one 32-bit pixel word per lane (channels in bytes 0..2).
inline uint32x4_t BlackWord(const RemapParams& p) {
    const std::uint8_t* b = p.output.black;
    return vdupq_n_u32(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                       static_cast<std::uint32_t>(b[2]) << 16);
}

// One bit per lane whose mask is set.
inline unsigned LaneBits(uint32x4_t mask) {
    const uint32x4_t bits = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(mask, bits));
}

inline uint32x4_t U(int32x4_t v) { return vreinterpretq_u32_s32(v); }

// Writes four pixels held as 32-bit words: bytes 0..2 are the channels,
// byte 3 is ignored (255 is written in a 4-byte output).
template <int OutBpp>
inline void Store4(std::uint8_t* dst, uint32x4_t v) {
    if constexpr (OutBpp == 4) {
        vst1q_u8(dst, vreinterpretq_u8_u32(vorrq_u32(v, vdupq_n_u32(0xFF000000u))));
    } else {
        const uint8x16_t pack = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 255, 255, 255, 255};
        const uint8x16_t packed = vqtbl1q_u8(vreinterpretq_u8_u32(v), pack);
        vst1_u8(dst, vget_low_u8(packed));
        const std::uint32_t last = vgetq_lane_u32(vreinterpretq_u32_u8(packed), 2);
        std::memcpy(dst + 8, &last, sizeof last);
    }
}

// Bilinear value of four entries whose P00 byte offsets are off[0..4), all
// four neighbours inside the frame. Result: 32-bit words, channels in bytes
// 0..2, byte 3 zero.
template <int InBpp>
__attribute__((always_inline)) inline uint32x4_t Bilinear4(const std::uint8_t* src, std::ptrdiff_t stride,
                            const std::int64_t* off, int32x4_t x, int32x4_t y) {
    // After the load, channel k of the left pixel is at byte lead + k and of
    // the right one at lead + InBpp + k. Two pixels' loads share a vector;
    // one lookup puts their left neighbours in its low half and their right
    // ones in the high half, four bytes per pixel (byte 3 zero).
    constexpr std::uint8_t l = InBpp == 3 ? 2 : 0, r = l + InBpp, z = 255;
    const uint8x16_t split = {l, l + 1, l + 2, z, l + 8, l + 9, l + 10, z,
                              r, r + 1, r + 2, z, r + 8, r + 9, r + 10, z};
    const auto pairs = [&](const std::uint8_t* a, const std::uint8_t* b) {
        return vreinterpretq_u64_u8(vqtbl1q_u8(vcombine_u8(vld1_u8(a), vld1_u8(b)), split));
    };
    const std::uint8_t* const base = src - l;
    const std::uint8_t* p[kLanes];
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) p[j] = base + off[j];
    const uint64x2_t t01 = pairs(p[0], p[1]), t23 = pairs(p[2], p[3]);
    const uint64x2_t b01 = pairs(p[0] + stride, p[1] + stride);
    const uint64x2_t b23 = pairs(p[2] + stride, p[3] + stride);
    const uint8x16_t tl = vreinterpretq_u8_u64(vzip1q_u64(t01, t23));
    const uint8x16_t tr = vreinterpretq_u8_u64(vzip2q_u64(t01, t23));
    const uint8x16_t bl = vreinterpretq_u8_u64(vzip1q_u64(b01, b23));
    const uint8x16_t br = vreinterpretq_u8_u64(vzip2q_u64(b01, b23));
    // Each pixel's fractions in its four bytes (fractions < 32: no carries).
    const uint32x4_t mask = vdupq_n_u32(kSubpixelMask);
    const uint8x16_t fx = vreinterpretq_u8_u32(vmulq_n_u32(vandq_u32(U(x), mask), 0x01010101u));
    const uint8x16_t fy = vreinterpretq_u8_u32(vmulq_n_u32(vandq_u32(U(y), mask), 0x01010101u));
    const uint8x16_t gx = vsubq_u8(vdupq_n_u8(kSubpixelScale), fx);
    const uint8x16_t gy = vsubq_u8(vdupq_n_u8(kSubpixelScale), fy);
    // Horizontal (h upper row, k lower row): pixels 0, 1 in the low halves,
    // 2, 3 in the high ones.
    const uint16x8_t h01 = vmlal_u8(vmull_u8(vget_low_u8(tl), vget_low_u8(gx)), vget_low_u8(tr),
                                    vget_low_u8(fx));
    const uint16x8_t h23 = vmlal_high_u8(vmull_high_u8(tl, gx), tr, fx);
    const uint16x8_t k01 = vmlal_u8(vmull_u8(vget_low_u8(bl), vget_low_u8(gx)), vget_low_u8(br),
                                    vget_low_u8(fx));
    const uint16x8_t k23 = vmlal_high_u8(vmull_high_u8(bl, gx), br, fx);
    // Vertical, in 32 bits, one pixel per vector.
    const uint16x8_t gy01 = vmovl_u8(vget_low_u8(gy)), gy23 = vmovl_high_u8(gy);
    const uint16x8_t fy01 = vmovl_u8(vget_low_u8(fy)), fy23 = vmovl_high_u8(fy);
    const uint32x4_t s0 = vmlal_u16(vmull_u16(vget_low_u16(h01), vget_low_u16(gy01)),
                                    vget_low_u16(k01), vget_low_u16(fy01));
    const uint32x4_t s1 = vmlal_high_u16(vmull_high_u16(h01, gy01), k01, fy01);
    const uint32x4_t s2 = vmlal_u16(vmull_u16(vget_low_u16(h23), vget_low_u16(gy23)),
                                    vget_low_u16(k23), vget_low_u16(fy23));
    const uint32x4_t s3 = vmlal_high_u16(vmull_high_u16(h23, gy23), k23, fy23);
    const uint16x8_t v01 = vcombine_u16(vrshrn_n_u32(s0, kBilinearWeightBits),
                                        vrshrn_n_u32(s1, kBilinearWeightBits));
    const uint16x8_t v23 = vcombine_u16(vrshrn_n_u32(s2, kBilinearWeightBits),
                                        vrshrn_n_u32(s3, kBilinearWeightBits));
    return vreinterpretq_u32_u8(vcombine_u8(vmovn_u16(v01), vmovn_u16(v23)));
}

// The scalar kernels need frames of at least 3 x 3 pixels for the stand-in
// address, pixel (1, 1), to have all four neighbours.
inline bool SimdFits(const RemapParams& p) { return p.input.width >= 3 && p.input.height >= 3; }

// Lanes of v where mask is set, `other` elsewhere.
inline int32x4_t Select(uint32x4_t mask, int32x4_t v, int32x4_t other) {
    return vbslq_s32(mask, v, other);
}

template <int InBpp, int OutBpp, class Span>
void SpanBilinear(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(SampleRule::kBilinearClamped, InBpp, OutBpp);
    if (!SimdFits(p)) return s.RunScalar(scalar, p, 0, n, dst);
    const std::uint8_t* const src = p.input.pixels;
    const std::ptrdiff_t stride = p.input.stride;
    const int32x4_t zero = vdupq_n_s32(0), standIn = vdupq_n_s32(1);  // pixel (1, 1)
    const uint32x4_t lastX = vdupq_n_u32(static_cast<std::uint32_t>(LastBilinearBase(p.input.width)));
    const uint32x4_t lastY = vdupq_n_u32(static_cast<std::uint32_t>(LastBilinearBase(p.input.height)));
    const uint32x4_t black = BlackWord(p);
    std::int64_t off[kLanes];
    // Blocks of four in chunks of up to kChunk entries; the lanes the vector
    // loop cannot do are redone after each chunk, so that no call sits in
    // the vector loop (a call would clobber its constants).
    constexpr std::ptrdiff_t kChunk = 64;
    std::uint8_t redo[kChunk / kLanes];
    std::ptrdiff_t i = 0;
    while (i + kLanes <= n) {
        const std::ptrdiff_t first = i, end = std::min(n - n % kLanes, i + kChunk);
        for (; i < end; i += kLanes) {
            int32x4_t x, y;
            s.Load(i, &x, &y);
            const int32x4_t xi = vshrq_n_s32(x, kSubpixelBits), yi = vshrq_n_s32(y, kSubpixelBits);
            // Integer parts in 0 .. size - 2, and not the corner pixel (0, 0);
            // for 3-byte pixels not column 0 at all, whose loads would start
            // before the row.
            const uint32x4_t edge =
                InBpp == 3 ? vceqq_s32(xi, zero) : vceqq_s32(vorrq_s32(xi, yi), zero);
            const uint32x4_t cover =
                vbicq_u32(vandq_u32(vcleq_u32(U(xi), lastX), vcleq_u32(U(yi), lastY)), edge);
            Offsets<InBpp>(Select(cover, xi, standIn), Select(cover, yi, standIn), stride, off);
            Store4<OutBpp>(dst + i * OutBpp,
                           vbslq_u32(cover, Bilinear4<InBpp>(src, stride, off, x, y), black));
            // The no-source pair is black; any other lane outside the cover
            // case goes the scalar way.
            const uint32x4_t marker = vceqq_s32(vorrq_s32(x, y), zero);
            redo[(i - first) / kLanes] =
                static_cast<std::uint8_t>(~LaneBits(vorrq_u32(cover, marker)) & 0xFu);
        }
        for (std::ptrdiff_t b = first; b < end; b += kLanes) {
            for (unsigned rest = redo[(b - first) / kLanes]; rest != 0; rest &= rest - 1) {
                const int j = __builtin_ctz(rest);
                s.RunScalar(scalar, p, b + j, 1, dst + (b + j) * OutBpp);
            }
        }
    }
    if (i < n) s.RunScalar(scalar, p, i, n - i, dst + i * OutBpp);
}

template <int InBpp, int OutBpp, class Span>
void SpanBilinearInset(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(SampleRule::kBilinearInset, InBpp, OutBpp);
    if (!SimdFits(p)) return s.RunScalar(scalar, p, 0, n, dst);
    const std::uint8_t* const src = p.input.pixels;
    const std::ptrdiff_t stride = p.input.stride;
    const int32x4_t standIn = vdupq_n_s32(1);  // pixel (1, 1)
    const int32x4_t endX = vdupq_n_s32(p.input.width - kInsetBilinearEndMargin);
    const int32x4_t endY = vdupq_n_s32(p.input.height - kInsetBilinearEndMargin);
    const int32x4_t minEntry = vdupq_n_s32(kInsetBilinearMinEntry);
    const uint32x4_t black = BlackWord(p);
    std::int64_t off[kLanes];
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        int32x4_t x, y;
        s.Load(i, &x, &y);
        const int32x4_t xi = vshrq_n_s32(x, kSubpixelBits), yi = vshrq_n_s32(y, kSubpixelBits);
        // InsetBilinearSamples: entries from one whole pixel on, integer
        // parts below size - kInsetBilinearEndMargin.
        const uint32x4_t valid = vandq_u32(vandq_u32(vcgeq_s32(x, minEntry), vcltq_s32(xi, endX)),
                                           vandq_u32(vcgeq_s32(y, minEntry), vcltq_s32(yi, endY)));
        Offsets<InBpp>(Select(valid, xi, standIn), Select(valid, yi, standIn), stride, off);
        Store4<OutBpp>(dst + i * OutBpp,
                       vbslq_u32(valid, Bilinear4<InBpp>(src, stride, off, x, y), black));
    }
    if (i < n) s.RunScalar(scalar, p, i, n - i, dst + i * OutBpp);
}

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Nearest, composite (kCornerIsBlack) or wall: the 32-bit word that holds
// the pixel's three channels. For 3-byte pixels the word starts one byte
// early, so that a row's last pixel is not overrun, except in column 0,
// whose word starts at the pixel and ends in column 1's first byte. Lanes
// that load nothing read the frame's first word.
template <int InBpp, int OutBpp, bool kCornerIsBlack, class Span>
void SpanNearest(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(
        kCornerIsBlack ? SampleRule::kNearestMarked : SampleRule::kNearestRaw, InBpp, OutBpp);
    if (!SimdFits(p)) return s.RunScalar(scalar, p, 0, n, dst);
    const int32x4_t zero = vdupq_n_s32(0);
    const uint32x4_t width = vdupq_n_u32(static_cast<std::uint32_t>(p.input.width));
    const uint32x4_t height = vdupq_n_u32(static_cast<std::uint32_t>(p.input.height));
    const uint32x4_t black = BlackWord(p);
    constexpr int lead = InBpp == 3 ? 1 : 0;
    const std::uint8_t* const src = p.input.pixels;
    std::int64_t off[kLanes];
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        int32x4_t x, y;
        s.Load(i, &x, &y);
        uint32x4_t load = vandq_u32(vcltq_u32(U(x), width), vcltq_u32(U(y), height));
        // (0, 0) is black in the composite kinds, a real sample in the wall kind.
        if (kCornerIsBlack) load = vbicq_u32(load, vceqq_s32(vorrq_s32(x, y), zero));
        const int32x4_t loadS = vreinterpretq_s32_u32(load);
        // One byte early for loaded lanes off column 0.
        const int32x4_t early =
            lead != 0 ? vreinterpretq_s32_u32(vandq_u32(vbicq_u32(load, vceqq_s32(x, zero)), vdupq_n_u32(1)))
                      : zero;
        Offsets<InBpp>(vandq_s32(loadS, x), vandq_s32(loadS, y), p.input.stride, off);
        const std::uint32_t words[kLanes] = {Load32(src + off[0] - vgetq_lane_s32(early, 0)),
                                             Load32(src + off[1] - vgetq_lane_s32(early, 1)),
                                             Load32(src + off[2] - vgetq_lane_s32(early, 2)),
                                             Load32(src + off[3] - vgetq_lane_s32(early, 3))};
        uint32x4_t v = vld1q_u32(words);
        // Shifted down by the early byte; byte 3 may hold a neighbour's byte,
        // which Store4 ignores.
        if (lead != 0) v = vshlq_u32(v, vnegq_s32(vshlq_n_s32(early, 3)));
        Store4<OutBpp>(dst + i * OutBpp, vbslq_u32(load, v, black));
    }
    if (i < n) s.RunScalar(scalar, p, i, n - i, dst + i * OutBpp);
}

template <SampleRule Kind, int InBpp, int OutBpp, class Span>
void Run(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    if constexpr (Kind == SampleRule::kNearestMarked) {
        SpanNearest<InBpp, OutBpp, true>(p, s, n, dst);
    } else if constexpr (Kind == SampleRule::kBilinearClamped) {
        SpanBilinear<InBpp, OutBpp>(p, s, n, dst);
    } else if constexpr (Kind == SampleRule::kNearestRaw) {
        SpanNearest<InBpp, OutBpp, false>(p, s, n, dst);
    } else {
        SpanBilinearInset<InBpp, OutBpp>(p, s, n, dst);
    }
}

// The NEON kernels behind the two pointer signatures.
template <SampleRule Kind, int InBpp, int OutBpp>
struct NeonFamily {
    static void Split(const RemapParams& p, const std::int32_t* xs, const std::int32_t* ys,
                      std::ptrdiff_t n, std::uint8_t* dst) {
        Run<Kind, InBpp, OutBpp>(p, SplitSpan{xs, ys}, n, dst);
    }
    static void Packed(const RemapParams& p, const std::uint32_t* words, std::ptrdiff_t n,
                       std::uint8_t* dst) {
        Run<Kind, InBpp, OutBpp>(p, PackedSpan{words}, n, dst);
    }
};

}  // namespace

void FillNeonKernels(KernelTable& table) {
    FillSpanEntries<NeonFamily>(table);
    FillNeonPlaneKernels(table);
}

#else  // no NEON build

void FillNeonKernels(KernelTable&) {}

#endif

}  // namespace dewarping
