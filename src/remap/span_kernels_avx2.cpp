// AVX2 span kernels: eight entries at a time, the same integer arithmetic as
// the scalar kernels, hence the same bytes.
//
// Bilinear: for each pixel one 8-byte load fetches the upper neighbour pair
// P00, P10 and one the lower pair P01, P11 (3-byte pixels are loaded from two
// bytes before P00, so that no load passes P11's last byte, and a P00 in
// column 0 is left to the scalar kernel). A byte shuffle interleaves the
// pairs' channels as 16-bit words (P00[k], P10[k]) and one multiply-add per
// pair applies the weights (w00, w10) and (w01, w11): the sum, + 512, >> 10
// is exactly the scalar value. Lanes that are not in the all-neighbours-
// inside case get a harmless address (pixel (1, 1)) and are redone by the
// scalar kernel (composite) or blacked out (wall).
//
// Nearest: one 32-bit load per pixel, inside the pixel's row; lanes outside
// the frame (and the no-source pair) are masked off and get the output's
// black.
//
// No load reads a byte outside the rows of the frame: a stride's padding
// may be unmapped.
//
// Byte offsets into the input are computed in 32-bit lanes while the frame
// holds less than 2^31 bytes, in 64-bit lanes (row times stride) beyond.
//
// Eight 3-byte output pixels are stored as exactly 24 bytes: a kernel never
// touches a byte outside its span, which a neighbouring band may be writing.
//
// Every kernel exists for both table layouts (the two full entry arrays, or
// the packed words); only the eight-entry load differs.
//
// Only this file is compiled for AVX2, and all of it has internal linkage:
// nothing inline that another file shares is instantiated here (the shared
// table filling only with this file's own types, and outside the AVX2
// region), so the rest of the library runs on any x86-64. The scalar
// kernels that finish a span are called through the scalar table.
#include "remap/fixed_point.h"
#include "remap/kernel_choice.h"
#include "remap/span_kernel.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DEWARPING_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace dewarping {

#if defined(DEWARPING_HAVE_AVX2_KERNELS)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

constexpr int kLanes = 8;
constexpr char kZ = static_cast<char>(0x80);  // shuffle index that yields 0

inline __m256i Load8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Where a kernel's entries come from, and the scalar kernel of the same
// signature that finishes what the vector loop leaves.
struct SplitSpan {
    using Kernel = SpanKernel;
    const std::int32_t* xs;
    const std::int32_t* ys;

    static Kernel Scalar(SampleRule kind, int inBpp, int outBpp) {
        return KernelsOf(KernelIsa::kScalar)->Span(kind, inBpp, outBpp);
    }
    void Load(std::ptrdiff_t i, __m256i* x, __m256i* y) const {
        *x = Load8(xs + i);
        *y = Load8(ys + i);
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
    void Load(std::ptrdiff_t i, __m256i* x, __m256i* y) const {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        *x = _mm256_and_si256(w, _mm256_set1_epi32(0xFFFF));
        *y = _mm256_srli_epi32(w, 16);
    }
    void RunScalar(Kernel k, const RemapParams& p, std::ptrdiff_t i, std::ptrdiff_t n,
                   std::uint8_t* dst) const {
        k(p, words + i, n, dst);
    }
};

// Bytes of x pixels: 32 bits suffice within a row.
template <int InBpp>
inline __m256i ColumnBytes(__m256i x) {
    return InBpp == 4 ? _mm256_slli_epi32(x, 2) : _mm256_add_epi32(_mm256_add_epi32(x, x), x);
}

// off[j] = y[j] * stride + col[j] for rows y >= 0 and a stride below 2^31;
// col may be negative. Off is std::int32_t where every byte of the frame
// lies below 2^31 (one multiply per eight lanes), std::int64_t otherwise.
template <class Off>
struct RowOffsets;

template <>
struct RowOffsets<std::int32_t> {
    __m256i stride;
    explicit RowOffsets(std::ptrdiff_t s) : stride(_mm256_set1_epi32(static_cast<int>(s))) {}
    void Store(__m256i y, __m256i col, std::int32_t* off) const {
        _mm256_store_si256(reinterpret_cast<__m256i*>(off),
                           _mm256_add_epi32(_mm256_mullo_epi32(y, stride), col));
    }
};

template <>
struct RowOffsets<std::int64_t> {
    __m256i stride;  // in each 64-bit lane
    explicit RowOffsets(std::ptrdiff_t s) : stride(_mm256_set1_epi64x(s)) {}
    void Store(__m256i y, __m256i col, std::int64_t* off) const {
        const __m256i yLo = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(y));
        const __m256i yHi = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(y, 1));
        const __m256i cLo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(col));
        const __m256i cHi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(col, 1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(off),
                           _mm256_add_epi64(_mm256_mul_epu32(yLo, stride), cLo));
        _mm256_store_si256(reinterpret_cast<__m256i*>(off + 4),
                           _mm256_add_epi64(_mm256_mul_epu32(yHi, stride), cHi));
    }
};

// Whether every byte offset into the input fits 32 signed bits.
inline bool NarrowOffsets(const RemapParams& p) {
    const std::int64_t last = static_cast<std::int64_t>(p.input.height - 1) * p.input.stride +
                              static_cast<std::int64_t>(p.input.width) * p.input.bytesPerPixel;
    return last <= 0x7FFFFFFF;
}

// The output's black as one 32-bit pixel word (channels in bytes 0..2).
inline __m256i BlackWord(const RemapParams& p) {
    const std::uint8_t* b = p.output.black;
    return _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(b[0]) |
                                              static_cast<std::uint32_t>(b[1]) << 8 |
                                              static_cast<std::uint32_t>(b[2]) << 16));
}

// Lanes of v where mask is set, black elsewhere.
inline __m256i OrBlack(__m256i mask, __m256i v, __m256i black) {
    return _mm256_blendv_epi8(black, v, mask);
}

// lo <= v < hi, per 32-bit lane (signed).
inline __m256i InRange(__m256i v, __m256i lo, __m256i hi) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(hi, v),
                            _mm256_cmpgt_epi32(v, _mm256_sub_epi32(lo, _mm256_set1_epi32(1))));
}

inline unsigned LaneBits(__m256i mask) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// Writes eight pixels held as 32-bit words: bytes 0..2 are the channels,
// byte 3 is ignored (255 is written in a 4-byte output).
template <int OutBpp>
inline void Store8(std::uint8_t* dst, __m256i v) {
    if (OutBpp == 4) {
        const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFFu << 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_or_si256(v, alpha));
    } else {
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ);
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(v, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
    }
}

// Word j of each 128-bit half, repeated over that half.
inline __m256i BroadcastLane(__m256i v, int j) {
    switch (j) {
        case 0:
            return _mm256_shuffle_epi32(v, 0x00);
        case 1:
            return _mm256_shuffle_epi32(v, 0x55);
        case 2:
            return _mm256_shuffle_epi32(v, 0xAA);
        default:
            return _mm256_shuffle_epi32(v, 0xFF);
    }
}

// Bilinear value of eight entries whose P00 byte offsets are off[0..8), all
// four neighbours inside the frame. Result: 32-bit words, channels in bytes
// 0..2, byte 3 zero.
//
// Per pixel one 128-bit lane: the upper pair's 8 bytes, then the lower
// pair's, shuffled into (P00[k], P10[k], P01[k], P11[k]) per channel k; one
// unsigned-by-signed byte multiply-add with (32 - fx, fx) gives the two
// horizontal blends (at most 255 * 32, in 16 bits) and one 16-bit multiply-
// add with (32 - fy, fy) the vertical one:
//   (32 - fy)((32 - fx) P00 + fx P10) + fy((32 - fx) P01 + fx P11)
// which is the scalar sum of the four weighted neighbours exactly.
template <int InBpp, class Off>
inline __m256i Bilinear8(const std::uint8_t* src, std::ptrdiff_t stride, const Off* off,
                         __m256i x, __m256i y) {
    const __m256i fracMask = _mm256_set1_epi32(kSubpixelMask);
    const __m256i one = _mm256_set1_epi32(kSubpixelScale);
    const __m256i fx = _mm256_and_si256(x, fracMask), fy = _mm256_and_si256(y, fracMask);
    // Per lane the bytes (32 - fx, fx, 32 - fx, fx) and the words (32 - fy, fy).
    const __m256i hPair = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 8));
    const __m256i hw = _mm256_or_si256(hPair, _mm256_slli_epi32(hPair, 16));
    const __m256i vw = _mm256_or_si256(_mm256_sub_epi32(one, fy), _mm256_slli_epi32(fy, 16));
    // After the two loads, channel k of the upper left pixel is at byte
    // lead + k, of the upper right at lead + InBpp + k, the lower pair 8
    // bytes further.
    constexpr int lead = InBpp == 3 ? 2 : 0;
    constexpr char l0 = lead, r0 = lead + InBpp, l1 = lead + 8, r1 = lead + InBpp + 8;
    const __m256i quads = _mm256_setr_epi8(
        l0, r0, l1, r1, l0 + 1, r0 + 1, l1 + 1, r1 + 1, l0 + 2, r0 + 2, l1 + 2, r1 + 2, kZ, kZ, kZ,
        kZ, l0, r0, l1, r1, l0 + 1, r0 + 1, l1 + 1, r1 + 1, l0 + 2, r0 + 2, l1 + 2, r1 + 2, kZ, kZ,
        kZ, kZ);
    const __m256i round = _mm256_set1_epi32(kBilinearRound);
    const auto pairs = [stride](const std::uint8_t* p) {
        // Upper pair in bytes 0..7, lower pair in bytes 8..15.
        const __m128i up = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(up), reinterpret_cast<const double*>(p + stride)));
    };
    __m256i sums[kLanes / 2];
    for (int j = 0; j < kLanes / 2; ++j) {
        // Pixel j in the low 128 bits, pixel j + 4 in the high ones, which
        // is where the weight words of those pixels already sit.
        const __m256i px = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(pairs(src + off[j] - lead)),
                                    pairs(src + off[j + 4] - lead), 1),
            quads);
        const __m256i rows = _mm256_maddubs_epi16(px, BroadcastLane(hw, j));
        sums[j] = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(rows, BroadcastLane(vw, j)), round),
            kBilinearWeightBits);
    }
    // After the packs the low 128 bits hold pixels 0..3, the high ones 4..7.
    return _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                               _mm256_packs_epi32(sums[2], sums[3]));
}

// The scalar kernels need frames of at least 3 x 3 pixels for the SIMD
// path's stand-in address, pixel (1, 1), to have all four neighbours.
inline bool SimdFits(const RemapParams& p) { return p.input.width >= 3 && p.input.height >= 3; }

// Whether every entry of the vector loop's part of a span (the first n - n %
// 8) has its 2 x 2 neighbourhood inside the frame and off column 0: 1 <= xi
// <= w - 2 and 0 <= yi <= h - 2, so neither the black corner nor (3-byte
// pixels) a load before the row. Such spans, nearly all of a view that
// looks inside the frame, are sampled without the per-lane cover test. One
// unsigned maximum per coordinate and 8 entries.
template <class Span>
inline bool SpanInside(const RemapParams& p, const Span& s, std::ptrdiff_t n) {
    const __m256i one = _mm256_set1_epi32(1);
    __m256i mx = _mm256_setzero_si256(), my = mx;
    for (std::ptrdiff_t i = 0; i + kLanes <= n; i += kLanes) {
        __m256i x, y;
        s.Load(i, &x, &y);
        mx = _mm256_max_epu32(mx, _mm256_sub_epi32(_mm256_srai_epi32(x, kSubpixelBits), one));
        my = _mm256_max_epu32(my, _mm256_srai_epi32(y, kSubpixelBits));
    }
    const __m256i limitX = _mm256_set1_epi32(p.input.width - 3);
    const __m256i limitY = _mm256_set1_epi32(LastBilinearBase(p.input.height));
    const __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(mx, limitX), limitX),
                                        _mm256_cmpeq_epi32(_mm256_max_epu32(my, limitY), limitY));
    return _mm256_movemask_epi8(ok) == -1;
}

// Inside: SpanInside holds, every lane is in the cover case.
template <int InBpp, int OutBpp, class Off, bool Inside, class Span>
std::ptrdiff_t BilinearLoop(const RemapParams& p, const Span& s, std::ptrdiff_t n,
                            std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(SampleRule::kBilinearClamped, InBpp, OutBpp);
    const std::ptrdiff_t stride = p.input.stride;
    const RowOffsets<Off> offsets(stride);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i coverW = _mm256_set1_epi32(LastBilinearBase(p.input.width) + 1);
    const __m256i coverH = _mm256_set1_epi32(LastBilinearBase(p.input.height) + 1);
    const __m256i standIn = _mm256_set1_epi32(1);  // pixel (1, 1)
    const __m256i black = BlackWord(p);
    alignas(32) Off off[kLanes];
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256i x, y;
        s.Load(i, &x, &y);
        const __m256i xi = _mm256_srai_epi32(x, kSubpixelBits);
        const __m256i yi = _mm256_srai_epi32(y, kSubpixelBits);
        std::uint8_t* d = dst + i * OutBpp;
        if constexpr (Inside) {
            offsets.Store(yi, ColumnBytes<InBpp>(xi), off);
            Store8<OutBpp>(d, Bilinear8<InBpp, Off>(p.input.pixels, stride, off, x, y));
            continue;
        }
        // Integer parts in 0 .. size - 2, and not the corner pixel (0, 0);
        // for 3-byte pixels not column 0 at all, whose loads (two bytes
        // before P00) would start before the row.
        const __m256i edge = InBpp == 3 ? _mm256_cmpeq_epi32(xi, zero)
                                        : _mm256_cmpeq_epi32(_mm256_or_si256(xi, yi), zero);
        const __m256i cover = _mm256_andnot_si256(
            edge, _mm256_and_si256(InRange(xi, zero, coverW), InRange(yi, zero, coverH)));
        offsets.Store(_mm256_blendv_epi8(standIn, yi, cover),
                      ColumnBytes<InBpp>(_mm256_blendv_epi8(standIn, xi, cover)), off);
        // The no-source pair is black: no neighbour but the black corner has
        // weight. Any other lane outside the cover case goes the scalar way.
        const __m256i marker = _mm256_cmpeq_epi32(_mm256_or_si256(x, y), zero);
        Store8<OutBpp>(d, OrBlack(cover, Bilinear8<InBpp, Off>(p.input.pixels, stride, off, x, y), black));
        for (unsigned rest = ~LaneBits(_mm256_or_si256(cover, marker)) & 0xFFu; rest != 0;
             rest &= rest - 1) {
            const int j = __builtin_ctz(rest);
            s.RunScalar(scalar, p, i + j, 1, d + j * OutBpp);
        }
    }
    return i;
}

template <int InBpp, int OutBpp, class Off, class Span>
void SpanBilinear(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(SampleRule::kBilinearClamped, InBpp, OutBpp);
    if (!SimdFits(p)) return s.RunScalar(scalar, p, 0, n, dst);
    const std::ptrdiff_t i = SpanInside(p, s, n)
                                 ? BilinearLoop<InBpp, OutBpp, Off, true>(p, s, n, dst)
                                 : BilinearLoop<InBpp, OutBpp, Off, false>(p, s, n, dst);
    if (i < n) s.RunScalar(scalar, p, i, n - i, dst + i * OutBpp);
}

template <int InBpp, int OutBpp, class Off, class Span>
void SpanBilinearInset(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(SampleRule::kBilinearInset, InBpp, OutBpp);
    if (!SimdFits(p)) return s.RunScalar(scalar, p, 0, n, dst);
    const std::ptrdiff_t stride = p.input.stride;
    const RowOffsets<Off> offsets(stride);
    const __m256i endX = _mm256_set1_epi32(p.input.width - kInsetBilinearEndMargin);
    const __m256i endY = _mm256_set1_epi32(p.input.height - kInsetBilinearEndMargin);
    const __m256i minEntry = _mm256_set1_epi32(kInsetBilinearMinEntry - 1);
    const __m256i standIn = _mm256_set1_epi32(1);  // pixel (1, 1)
    const __m256i black = BlackWord(p);
    alignas(32) Off off[kLanes];
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256i x, y;
        s.Load(i, &x, &y);
        const __m256i xi = _mm256_srai_epi32(x, kSubpixelBits);
        const __m256i yi = _mm256_srai_epi32(y, kSubpixelBits);
        // InsetBilinearSamples: entries from one whole pixel on, integer
        // parts below size - kInsetBilinearEndMargin.
        const __m256i valid = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(x, minEntry), _mm256_cmpgt_epi32(endX, xi)),
            _mm256_and_si256(_mm256_cmpgt_epi32(y, minEntry), _mm256_cmpgt_epi32(endY, yi)));
        offsets.Store(_mm256_blendv_epi8(standIn, yi, valid),
                      ColumnBytes<InBpp>(_mm256_blendv_epi8(standIn, xi, valid)), off);
        Store8<OutBpp>(dst + i * OutBpp,
                       OrBlack(valid, Bilinear8<InBpp, Off>(p.input.pixels, stride, off, x, y), black));
    }
    if (i < n) s.RunScalar(scalar, p, i, n - i, dst + i * OutBpp);
}

// Nearest, composite (kCornerIsBlack) or wall: loads the 32-bit word that
// holds the pixel's three channels (eight scalar loads beat one gather on the
// processors measured). For 3-byte pixels the word starts one byte early, so
// that a row's last pixel is not overrun, except in column 0, whose word
// starts at the pixel (the row's first byte: the byte before it is padding,
// or another plane's, and never read) and ends in column 1's first byte.
inline std::int32_t Load32(const std::uint8_t* p) {
    std::int32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Whether every entry of the vector loop's part of a span is a whole pixel
// inside the frame off column 0: 1 <= x <= w - 1 and 0 <= y <= h - 1, so
// neither the no-source pair nor column 0's word. Such spans are sampled
// without the per-lane tests. One unsigned maximum per coordinate and 8
// entries.
template <class Span>
inline bool NearestSpanInside(const RemapParams& p, const Span& s, std::ptrdiff_t n) {
    const __m256i one = _mm256_set1_epi32(1);
    __m256i mx = _mm256_setzero_si256(), my = mx;
    for (std::ptrdiff_t i = 0; i + kLanes <= n; i += kLanes) {
        __m256i x, y;
        s.Load(i, &x, &y);
        mx = _mm256_max_epu32(mx, _mm256_sub_epi32(x, one));
        my = _mm256_max_epu32(my, y);
    }
    const __m256i limitX = _mm256_set1_epi32(p.input.width - 2);
    const __m256i limitY = _mm256_set1_epi32(p.input.height - 1);
    const __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(mx, limitX), limitX),
                                        _mm256_cmpeq_epi32(_mm256_max_epu32(my, limitY), limitY));
    return _mm256_movemask_epi8(ok) == -1;
}

// Inside: NearestSpanInside holds; every lane loads, off column 0.
template <int InBpp, int OutBpp, bool kCornerIsBlack, class Off, bool Inside, class Span>
std::ptrdiff_t NearestSpanLoop(const RemapParams& p, const Span& s, std::ptrdiff_t n,
                               std::uint8_t* dst) {
    const RowOffsets<Off> offsets(p.input.stride);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i width = _mm256_set1_epi32(p.input.width);
    const __m256i height = _mm256_set1_epi32(p.input.height);
    const __m256i black = BlackWord(p);
    // The word of the pixel at byte offset o is read from o - early and
    // shifted down by early bytes; lanes that load nothing read the frame's
    // first word instead.
    constexpr int lead = InBpp == 3 ? 1 : 0;
    const std::uint8_t* const src = p.input.pixels;
    const __m256i leadV = _mm256_set1_epi32(lead);
    alignas(32) Off off[kLanes];
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256i x, y;
        s.Load(i, &x, &y);
        __m256i load = _mm256_set1_epi32(-1), early = leadV;
        if constexpr (!Inside) {
            const __m256i inside =
                _mm256_and_si256(InRange(x, zero, width), InRange(y, zero, height));
            // (0, 0) is black in the composite kinds, a real sample in the wall kind.
            load = kCornerIsBlack
                       ? _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_or_si256(x, y), zero), inside)
                       : inside;
            // One byte early for loaded lanes off column 0; the others read
            // from y * stride + x * InBpp, or byte 0 of the frame.
            early = lead != 0 ? _mm256_andnot_si256(_mm256_cmpeq_epi32(x, zero),
                                                    _mm256_and_si256(load, leadV))
                              : zero;
            x = _mm256_and_si256(load, x);
            y = _mm256_and_si256(load, y);
        }
        offsets.Store(y, _mm256_sub_epi32(ColumnBytes<InBpp>(x), early), off);
        __m256i v = _mm256_setr_epi32(Load32(src + off[0]), Load32(src + off[1]),
                                      Load32(src + off[2]), Load32(src + off[3]),
                                      Load32(src + off[4]), Load32(src + off[5]),
                                      Load32(src + off[6]), Load32(src + off[7]));
        // Byte 3 of each word may hold a neighbour's byte; Store8 ignores it.
        if constexpr (InBpp == 3) {
            v = Inside ? _mm256_srli_epi32(v, 8) : _mm256_srlv_epi32(v, _mm256_slli_epi32(early, 3));
        }
        Store8<OutBpp>(dst + i * OutBpp, Inside ? v : OrBlack(load, v, black));
    }
    return i;
}

template <int InBpp, int OutBpp, bool kCornerIsBlack, class Off, class Span>
void SpanNearest(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    const typename Span::Kernel scalar = Span::Scalar(
        kCornerIsBlack ? SampleRule::kNearestMarked : SampleRule::kNearestRaw, InBpp, OutBpp);
    // At least 3 x 3 pixels: a column-0 word ends inside the row.
    if (!SimdFits(p)) return s.RunScalar(scalar, p, 0, n, dst);
    const std::ptrdiff_t i =
        NearestSpanInside(p, s, n)
            ? NearestSpanLoop<InBpp, OutBpp, kCornerIsBlack, Off, true>(p, s, n, dst)
            : NearestSpanLoop<InBpp, OutBpp, kCornerIsBlack, Off, false>(p, s, n, dst);
    if (i < n) s.RunScalar(scalar, p, i, n - i, dst + i * OutBpp);
}

template <SampleRule Kind, int InBpp, int OutBpp, class Off, class Span>
void RunWith(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    if constexpr (Kind == SampleRule::kNearestMarked) {
        SpanNearest<InBpp, OutBpp, true, Off>(p, s, n, dst);
    } else if constexpr (Kind == SampleRule::kBilinearClamped) {
        SpanBilinear<InBpp, OutBpp, Off>(p, s, n, dst);
    } else if constexpr (Kind == SampleRule::kNearestRaw) {
        SpanNearest<InBpp, OutBpp, false, Off>(p, s, n, dst);
    } else {
        SpanBilinearInset<InBpp, OutBpp, Off>(p, s, n, dst);
    }
}

template <SampleRule Kind, int InBpp, int OutBpp, class Span>
void Run(const RemapParams& p, Span s, std::ptrdiff_t n, std::uint8_t* dst) {
    if (NarrowOffsets(p)) {
        RunWith<Kind, InBpp, OutBpp, std::int32_t>(p, s, n, dst);
    } else {
        RunWith<Kind, InBpp, OutBpp, std::int64_t>(p, s, n, dst);
    }
}

// The AVX2 kernels behind the two pointer signatures.
template <SampleRule Kind, int InBpp, int OutBpp>
struct Avx2Family {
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

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void FillAvx2Kernels(KernelTable& table) {
    FillSpanEntries<Avx2Family>(table);
    FillAvx2PlaneKernels(table);
}

#else  // no AVX2 build

void FillAvx2Kernels(KernelTable&) {}

#endif

}  // namespace dewarping
