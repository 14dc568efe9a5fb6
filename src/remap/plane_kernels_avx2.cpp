// AVX2 plane kernels: eight entries at a time, the same integer arithmetic
// as the scalar ones (plane_kernels.h), hence the same bytes.
//
// Filter. Every rule becomes one bilinear step over a neighbour pair that
// lies inside the plane: an integer part beyond the last pair (xi > size - 2)
// moves to size - 2 with the whole weight on the right neighbour (f = 32),
// one below 0 moves to 0 with the whole weight on the left (f = 0). Both
// neighbours then are the edge pixel the clamped rule reads, so the blend is
// unchanged; whole-pixel entries are the case f = 0. Per lane two loads
// fetch the upper and the lower pair of the 2 x 2 neighbourhood (2 bytes
// each for a 1-byte plane, 4 for an interleaved UV plane), never a byte
// beyond them. With the pair's bytes (p00, p10, p01, p11) in one 32-bit lane
// and the weights (32 - fx, fx) as bytes, one unsigned-by-signed byte
// multiply-add gives the two horizontal blends (at most 255 * 32 in 16 bits)
// and one 16-bit multiply-add the vertical one:
//   (32 - fy)((32 - fx) p00 + fx p10) + fy((32 - fx) p01 + fx p11)
// which is the scalar sum of four products exactly; + 512, >> 10. The black
// corner of the clamped rule is the upper-left neighbour at (0, 0) (after
// the move, only that one can be); lanes the rule refuses are set to the
// plane's black.
//
// Conversion: YUV -> RGB in 32-bit lanes with the coefficients of
// color/yuv_rgb.h, the same multiply-adds, shift and clamp.
//
// Planes of 2^31 bytes or more, or below 2 x 2 pixels, are left to the scalar
// kernels. Only this file is compiled for AVX2, all of it internal.
#include "remap/plane_kernels.h"

#include "remap/kernel_table.h"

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
constexpr char kZ = static_cast<char>(0x80);

inline __m256i Load8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline std::uint32_t LoadU16(const std::uint8_t* p) {
    std::uint16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
    std::uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Integer part and fraction of eight coordinates, moved so that the pair
// (i, i + 1) lies inside 0 .. size - 1 (size >= 2; last = size - 2).
// Bilinear: the entry is first clamped into 0 .. (size - 1) * 32, which
// leaves the clamped blend as it is, then an integer part of size - 1 (only
// the clamped end has one) becomes size - 2 with the fraction 32.
inline void PairInside(__m256i v, bool bilinear, __m256i last, __m256i end, __m256i* i,
                       __m256i* f) {
    const __m256i zero = _mm256_setzero_si256();
    if (bilinear) {
        const __m256i c = _mm256_min_epi32(_mm256_max_epi32(v, zero), end);
        *i = _mm256_min_epi32(_mm256_srai_epi32(c, kSubpixelBits), last);
        *f = _mm256_sub_epi32(c, _mm256_slli_epi32(*i, kSubpixelBits));
        return;
    }
    // Whole pixels: beyond the last pair the weight goes to the right one.
    *f = _mm256_and_si256(_mm256_cmpgt_epi32(v, last), _mm256_set1_epi32(kSubpixelScale));
    *i = _mm256_min_epi32(_mm256_max_epi32(v, zero), last);
}

inline __m256i InRange(__m256i v, int size) {
    // 0 <= v < size, per lane.
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), v),
                               _mm256_cmpgt_epi32(_mm256_set1_epi32(size), v));
}

// Lanes the rule turns black (all ones), before any move.
template <SampleRule Rule>
inline __m256i Refused(__m256i x, __m256i y, int w, int h) {
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (Rule == SampleRule::kNearestMarked || Rule == SampleRule::kNearestRaw) {
        __m256i take = _mm256_and_si256(InRange(x, w), InRange(y, h));
        if (Rule == SampleRule::kNearestMarked) {
            take = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_or_si256(x, y), zero), take);
        }
        return _mm256_xor_si256(take, _mm256_set1_epi32(-1));
    } else if constexpr (Rule == SampleRule::kBilinearInset) {
        const __m256i minEntry = _mm256_set1_epi32(kInsetBilinearMinEntry - 1);
        const __m256i xi = _mm256_srai_epi32(x, kSubpixelBits);
        const __m256i yi = _mm256_srai_epi32(y, kSubpixelBits);
        const __m256i take = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(x, minEntry),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(w - kInsetBilinearEndMargin), xi)),
            _mm256_and_si256(_mm256_cmpgt_epi32(y, minEntry),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(h - kInsetBilinearEndMargin), yi)));
        return _mm256_xor_si256(take, _mm256_set1_epi32(-1));
    } else if constexpr (Rule == SampleRule::kBilinearEdge) {
        return _mm256_cmpgt_epi32(zero, _mm256_or_si256(x, y));  // a negative coordinate
    } else {
        return zero;
    }
}

// (p00, p10, p01, p11) bytes per lane and the weights: the blended value.
inline __m256i BlendLanes(__m256i px, __m256i hw, __m256i vw) {
    const __m256i rows = _mm256_maddubs_epi16(px, hw);
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(rows, vw), _mm256_set1_epi32(kBilinearRound)),
        kBilinearWeightBits);
}

// One plane as the vector loop reads it.
struct PlaneLanes {
    const std::uint8_t* src;
    std::ptrdiff_t rowBytes;
    int width, height;
    __m256i lastX, lastY, endX, endY, stride;
    __m256i black0, black1;  // the black of channel 0 and 1, per lane
    std::uint32_t blackPair;  // channels 0 and 1 as two bytes

    explicit PlaneLanes(const InputFrame& p)
        : src(p.pixels),
          rowBytes(p.stride),
          width(p.width),
          height(p.height),
          lastX(_mm256_set1_epi32(p.width - 2)),
          lastY(_mm256_set1_epi32(p.height - 2)),
          endX(_mm256_set1_epi32(ClampedBilinearEnd(p.width))),
          endY(_mm256_set1_epi32(ClampedBilinearEnd(p.height))),
          stride(_mm256_set1_epi32(static_cast<int>(p.stride))),
          black0(_mm256_set1_epi32(p.black[0])),
          black1(_mm256_set1_epi32(p.black[1])),
          blackPair(p.black[0] | static_cast<std::uint32_t>(p.black[1]) << 8) {}
};

// Whether the vector loop may sample this plane: at least 2 x 2 pixels, and
// every byte offset below 2^31.
inline bool VectorFits(const InputFrame& p) {
    const std::int64_t lastByte = static_cast<std::int64_t>(p.height - 1) * p.stride +
                                  static_cast<std::int64_t>(p.width) * p.bytesPerPixel;
    return p.width >= 2 && p.height >= 2 && lastByte <= 0x7FFFFFFF;
}

// Eight entries sampled: channel 0 into *a and (2-byte planes) channel 1
// into *b, one value per 32-bit lane.
// Inside: every entry is known to be one RunInside admits, and is sampled
// as it stands (clamped rule only).
template <SampleRule Rule, int Bpp, bool Inside = false>
inline void Sample8(const PlaneLanes& c, __m256i x, __m256i y, __m256i* a, __m256i* b) {
    static_assert(!Inside || Rule == SampleRule::kBilinearClamped, "the clamped rule only");
    constexpr bool kBilinear = Rule != SampleRule::kNearestMarked && Rule != SampleRule::kNearestRaw;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(kSubpixelScale);
    const __m256i refused = Refused<Rule>(x, y, c.width, c.height);
    __m256i xi, fx, yi, fy;
    __m256i corner = zero;
    if constexpr (Inside) {
        const __m256i mask = _mm256_set1_epi32(kSubpixelMask);
        xi = _mm256_srai_epi32(x, kSubpixelBits);
        yi = _mm256_srai_epi32(y, kSubpixelBits);
        fx = _mm256_and_si256(x, mask);
        fy = _mm256_and_si256(y, mask);
    } else {
        PairInside(x, kBilinear, c.lastX, c.endX, &xi, &fx);
        PairInside(y, kBilinear, c.lastY, c.endY, &yi, &fy);
        if (Rule == SampleRule::kBilinearClamped) {
            corner = _mm256_cmpeq_epi32(_mm256_or_si256(xi, yi), zero);
        }
    }
    const __m256i col = Bpp == 2 ? _mm256_add_epi32(xi, xi) : xi;
    alignas(32) std::int32_t off[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(off),
                       _mm256_add_epi32(_mm256_mullo_epi32(yi, c.stride), col));
    // Weights: bytes (32 - fx, fx, 32 - fx, fx) and words (32 - fy, fy).
    const __m256i hPair = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 8));
    const __m256i hw = _mm256_or_si256(hPair, _mm256_slli_epi32(hPair, 16));
    const __m256i vw = _mm256_or_si256(_mm256_sub_epi32(one, fy), _mm256_slli_epi32(fy, 16));
    const std::uint8_t* const src = c.src;
    const std::ptrdiff_t rowBytes = c.rowBytes;
    if constexpr (Bpp == 1) {
        // The upper pairs as eight words, the lower ones as eight more, then
        // interleaved into (upper, lower) per lane.
        const std::uint8_t* const below = src + rowBytes;
        __m128i up = _mm_cvtsi32_si128(static_cast<int>(LoadU16(src + off[0])));
        __m128i down = _mm_cvtsi32_si128(static_cast<int>(LoadU16(below + off[0])));
#define DEWARPING_PAIR_WORD(j)                                                     \
    up = _mm_insert_epi16(up, static_cast<int>(LoadU16(src + off[j])), j);       \
    down = _mm_insert_epi16(down, static_cast<int>(LoadU16(below + off[j])), j)
        DEWARPING_PAIR_WORD(1);
        DEWARPING_PAIR_WORD(2);
        DEWARPING_PAIR_WORD(3);
        DEWARPING_PAIR_WORD(4);
        DEWARPING_PAIR_WORD(5);
        DEWARPING_PAIR_WORD(6);
        DEWARPING_PAIR_WORD(7);
#undef DEWARPING_PAIR_WORD
        __m256i px = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(up, down)),
                                             _mm_unpackhi_epi16(up, down), 1);
        // The corner neighbour reads black.
        if constexpr (!Inside) {
            px = _mm256_blendv_epi8(
                px, _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi32(0xFF), px), c.black0),
                corner);
        }
        *a = BlendLanes(px, hw, vw);
        if (Rule != SampleRule::kBilinearClamped) *a = _mm256_blendv_epi8(*a, c.black0, refused);
    } else {
        // The upper pairs (4 bytes each) in t, the lower ones in b2.
        const std::uint8_t* const below = src + rowBytes;
        __m128i t0 = _mm_cvtsi32_si128(static_cast<int>(LoadU32(src + off[0])));
        __m128i t1 = _mm_cvtsi32_si128(static_cast<int>(LoadU32(src + off[4])));
        __m128i d0 = _mm_cvtsi32_si128(static_cast<int>(LoadU32(below + off[0])));
        __m128i d1 = _mm_cvtsi32_si128(static_cast<int>(LoadU32(below + off[4])));
#define DEWARPING_PAIRS(j)                                                                \
    t0 = _mm_insert_epi32(t0, static_cast<int>(LoadU32(src + off[j])), j);              \
    t1 = _mm_insert_epi32(t1, static_cast<int>(LoadU32(src + off[j + 4])), j);         \
    d0 = _mm_insert_epi32(d0, static_cast<int>(LoadU32(below + off[j])), j);           \
    d1 = _mm_insert_epi32(d1, static_cast<int>(LoadU32(below + off[j + 4])), j)
        DEWARPING_PAIRS(1);
        DEWARPING_PAIRS(2);
        DEWARPING_PAIRS(3);
#undef DEWARPING_PAIRS
        __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(t0), t1, 1);
        __m256i b2 = _mm256_inserti128_si256(_mm256_castsi128_si256(d0), d1, 1);
        // The corner pixel's two channels (bytes 0, 1 of the upper pair) read black.
        if constexpr (!Inside) {
            const __m256i cornerPair = _mm256_and_si256(corner, _mm256_set1_epi32(0xFFFF));
            t = _mm256_blendv_epi8(t, _mm256_set1_epi32(static_cast<int>(c.blackPair)), cornerPair);
        }
        // (U0 V0 U1 V1) -> (U0 U1 V0 V1) in each pair, then U and V lanes.
        const __m256i split = _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15,
                                               0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
        t = _mm256_shuffle_epi8(t, split);
        b2 = _mm256_shuffle_epi8(b2, split);
        const __m256i pu = _mm256_blend_epi16(t, _mm256_slli_epi32(b2, 16), 0xAA);
        const __m256i pv = _mm256_blend_epi16(_mm256_srli_epi32(t, 16), b2, 0xAA);
        *a = BlendLanes(pu, hw, vw);
        *b = BlendLanes(pv, hw, vw);
        if (Rule != SampleRule::kBilinearClamped) {
            *a = _mm256_blendv_epi8(*a, c.black0, refused);
            *b = _mm256_blendv_epi8(*b, c.black1, refused);
        }
    }
}

// Whether every entry of the vector loop's part of a run (the first n - n %
// 8) lies where the clamped rule changes nothing and no neighbour is the
// black corner: 0 <= x <= (w - 2) * 32 + 31 and 32 <= y <= (h - 2) * 32 + 31,
// so that the integer parts name a 2 x 2 neighbourhood inside the plane, off
// row 0. Such runs, nearly all of a view that looks inside the frame, are
// sampled without the clamps and the corner test. One unsigned maximum per
// coordinate and 8 entries.
inline bool RunInside(const PlaneLanes& c, const std::int32_t* xs, const std::int32_t* ys,
                      std::ptrdiff_t n) {
    if (c.height < 3) return false;
    const __m256i down = _mm256_set1_epi32(kSubpixelScale);
    __m256i mx = _mm256_setzero_si256(), my = mx;
    for (std::ptrdiff_t i = 0; i + kLanes <= n; i += kLanes) {
        mx = _mm256_max_epu32(mx, Load8(xs + i));
        my = _mm256_max_epu32(my, _mm256_sub_epi32(Load8(ys + i), down));
    }
    const __m256i limitX = _mm256_set1_epi32((c.width - 2) * kSubpixelScale + kSubpixelMask);
    const __m256i limitY = _mm256_set1_epi32((c.height - 3) * kSubpixelScale + kSubpixelMask);
    const __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(mx, limitX), limitX),
                                        _mm256_cmpeq_epi32(_mm256_max_epu32(my, limitY), limitY));
    return _mm256_movemask_epi8(ok) == -1;
}

template <SampleRule Rule, int Bpp, bool Inside>
std::ptrdiff_t SampleLoop(const PlaneLanes& c, const std::int32_t* xs, const std::int32_t* ys,
                          std::ptrdiff_t n, std::uint8_t* dst) {
    const __m256i zero = _mm256_setzero_si256();
    std::ptrdiff_t i = 0;
    if constexpr (Bpp == 1) {
        // Sixteen entries a step, one pack and store for both eights.
        for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
            __m256i a0, a1, unused;
            Sample8<Rule, Bpp, Inside>(c, Load8(xs + i), Load8(ys + i), &a0, &unused);
            Sample8<Rule, Bpp, Inside>(c, Load8(xs + i + kLanes), Load8(ys + i + kLanes), &a1,
                                       &unused);
            // Words (a0 0-3, a1 0-3 | a0 4-7, a1 4-7), bytes likewise twice
            // over, then the four quarters in entry order.
            const __m256i words = _mm256_packs_epi32(a0, a1);
            const __m256i v = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                          _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(v));
        }
    }
    for (; i + kLanes <= n; i += kLanes) {
        __m256i a, b;
        Sample8<Rule, Bpp, Inside>(c, Load8(xs + i), Load8(ys + i), &a, &b);
        if constexpr (Bpp == 1) {
            // Eight 32-bit values to eight bytes.
            __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(a, a), zero);
            v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(v));
        } else {
            // Words (U, V) per lane, to bytes U0 V0 U1 V1 ...
            __m256i uv = _mm256_or_si256(a, _mm256_slli_epi32(b, 16));
            uv = _mm256_packus_epi16(uv, zero);
            uv = _mm256_permute4x64_epi64(uv, 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm256_castsi256_si128(uv));
        }
    }
    return i;
}

// Whole pixels: one value per entry, no blend. Sixteen entries a step.
// The byte offsets of the pixels (0 for lanes the rule refuses) are
// computed in vector lanes and stored one step ahead of their use, then the
// pixels are read with plain byte (or 2-byte) loads and put together in
// general registers: on the processors measured that beats a gather three
// times over, and a load never reads a byte beside its pixel. Refused
// lanes then get the plane's black.
template <SampleRule Rule, int Bpp>
inline __m256i NearestOffsets16(const PlaneLanes& c, const std::int32_t* xs, const std::int32_t* ys,
                                __m256i width, __m256i height, std::int32_t* off) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i take[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i x = Load8(xs + h * kLanes), y = Load8(ys + h * kLanes);
        // 0 <= x < w and 0 <= y < h; for the marked rule not the pair (0, 0).
        __m256i t = _mm256_and_si256(_mm256_cmpgt_epi32(width, x), _mm256_cmpgt_epi32(height, y));
        t = _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, _mm256_or_si256(x, y)), t);
        if constexpr (Rule == SampleRule::kNearestMarked) {
            t = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_or_si256(x, y), zero), t);
        }
        const __m256i col = Bpp == 2 ? _mm256_add_epi32(x, x) : x;
        _mm256_store_si256(reinterpret_cast<__m256i*>(off + h * kLanes),
                           _mm256_and_si256(t, _mm256_add_epi32(_mm256_mullo_epi32(y, c.stride), col)));
        take[h] = t;
    }
    // The sixteen lanes' masks as words, in entry order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(take[0], take[1]), 0xD8);
}

// Four pixels of Bpp bytes at src + off[0..4), the first in the low bytes.
// The offsets (below 2^31) are read two to a 64-bit load.
template <int Bpp>
inline std::uint64_t Pixels4(const std::uint8_t* src, const std::int32_t* off) {
    std::uint64_t pair[2];
    __builtin_memcpy(pair, off, sizeof pair);
    const std::uint8_t* const p[4] = {src + static_cast<std::uint32_t>(pair[0]),
                                      src + (pair[0] >> 32),
                                      src + static_cast<std::uint32_t>(pair[1]),
                                      src + (pair[1] >> 32)};
    if constexpr (Bpp == 1) {
        return static_cast<std::uint64_t>(*p[0]) | static_cast<std::uint64_t>(*p[1]) << 8 |
               static_cast<std::uint64_t>(*p[2]) << 16 | static_cast<std::uint64_t>(*p[3]) << 24;
    } else {
        return static_cast<std::uint64_t>(LoadU16(p[0])) |
               static_cast<std::uint64_t>(LoadU16(p[1])) << 16 |
               static_cast<std::uint64_t>(LoadU16(p[2])) << 32 |
               static_cast<std::uint64_t>(LoadU16(p[3])) << 48;
    }
}

template <SampleRule Rule, int Bpp>
std::ptrdiff_t NearestLoop(const PlaneLanes& c, const std::int32_t* xs, const std::int32_t* ys,
                           std::ptrdiff_t n, std::uint8_t* dst) {
    constexpr int kStep = 2 * kLanes;
    if (n < kStep) return 0;
    const __m256i width = _mm256_set1_epi32(c.width), height = _mm256_set1_epi32(c.height);
    const __m256i black = Bpp == 1 ? _mm256_set1_epi8(static_cast<char>(c.blackPair & 0xFF))
                                   : _mm256_set1_epi16(static_cast<short>(c.blackPair));
    const std::uint8_t* const src = c.src;
    alignas(32) std::int32_t off[2][kStep];  // this step's offsets and the next one's
    __m256i take = NearestOffsets16<Rule, Bpp>(c, xs, ys, width, height, off[0]);
    std::ptrdiff_t i = 0;
    for (int cur = 0; i + kStep <= n; i += kStep, cur ^= 1) {
        // The next step's offsets first, while this step's loads are under way.
        __m256i nextTake = take;
        if (i + 2 * kStep <= n) {
            nextTake = NearestOffsets16<Rule, Bpp>(c, xs + i + kStep, ys + i + kStep, width, height,
                                                   off[cur ^ 1]);
        }
        const std::int32_t* o = off[cur];
        if constexpr (Bpp == 1) {
            // Sixteen bytes from two registers; taken lanes keep them.
            const __m128i v = _mm_set_epi64x(
                static_cast<long long>(Pixels4<1>(src, o + 8) | Pixels4<1>(src, o + 12) << 32),
                static_cast<long long>(Pixels4<1>(src, o) | Pixels4<1>(src, o + 4) << 32));
            const __m128i takeBytes = _mm_packs_epi16(_mm256_castsi256_si128(take),
                                                      _mm256_extracti128_si256(take, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_blendv_epi8(_mm256_castsi256_si128(black), v, takeBytes));
        } else {
            // Thirty-two bytes (sixteen 2-byte pixels) from four registers.
            const __m256i v = _mm256_set_epi64x(static_cast<long long>(Pixels4<2>(src, o + 12)),
                                                static_cast<long long>(Pixels4<2>(src, o + 8)),
                                                static_cast<long long>(Pixels4<2>(src, o + 4)),
                                                static_cast<long long>(Pixels4<2>(src, o)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i),
                                _mm256_blendv_epi8(black, v, take));
        }
        take = nextTake;
    }
    return i;
}

template <SampleRule Rule, int Bpp>
void SampleAvx2(const InputFrame& p, const std::int32_t* xs, const std::int32_t* ys,
                std::ptrdiff_t n, std::uint8_t* dst) {
    // The scalar kernel, through the pointer: nothing inline from a shared
    // header is instantiated in this file.
    const PlaneSampler scalar = KernelsOf(KernelIsa::kScalar)->Plane(Rule, Bpp);
    if (!VectorFits(p)) return scalar(p, xs, ys, n, dst);
    const PlaneLanes c(p);
    std::ptrdiff_t i;
    if constexpr (Rule == SampleRule::kNearestMarked || Rule == SampleRule::kNearestRaw) {
        i = NearestLoop<Rule, Bpp>(c, xs, ys, n, dst);
    } else if (Rule == SampleRule::kBilinearClamped && RunInside(c, xs, ys, n)) {
        i = SampleLoop<SampleRule::kBilinearClamped, Bpp, true>(c, xs, ys, n, dst);
    } else {
        i = SampleLoop<Rule, Bpp, false>(c, xs, ys, n, dst);
    }
    if (i < n) scalar(p, xs + i, ys + i, n - i, dst + i * Bpp);
}

template <int Bpp>
PlaneSampler Avx2Sampler(SampleRule rule) {
    switch (rule) {
        case SampleRule::kNearestMarked:
            return SampleAvx2<SampleRule::kNearestMarked, Bpp>;
        case SampleRule::kNearestRaw:
            return SampleAvx2<SampleRule::kNearestRaw, Bpp>;
        case SampleRule::kBilinearClamped:
            return SampleAvx2<SampleRule::kBilinearClamped, Bpp>;
        case SampleRule::kBilinearInset:
            return SampleAvx2<SampleRule::kBilinearInset, Bpp>;
        default:  // the chroma rule under the inset one
            break;
    }
    return SampleAvx2<SampleRule::kBilinearEdge, Bpp>;
}

// The colour coefficients per lane.
// base: the rounding and the luma offset's part, kColorRound - yGain *
// yOffset, which the chroma terms carry, so that a pixel's sum is yGain * Y
// + term, the scalar sum exactly.
struct YuvLanes {
    __m256i yGain, vToR, uToG, vToG, uToB, base, mid;
    explicit YuvLanes(const ColorCoeffs& c)
        : yGain(_mm256_set1_epi32(c.yGain)),
          vToR(_mm256_set1_epi32(c.vToR)),
          uToG(_mm256_set1_epi32(c.uToG)),
          vToG(_mm256_set1_epi32(c.vToG)),
          uToB(_mm256_set1_epi32(c.uToB)),
          base(_mm256_set1_epi32(kColorRound - c.yGain * c.yOffset)),
          mid(_mm256_set1_epi32(kChromaZero)) {}
};

// The chroma parts of the three channel sums for eight U, V values, each
// with the base.
struct ChromaTerms {
    __m256i r, g, b;
};

inline ChromaTerms ChromaOf(const YuvLanes& k, __m256i u, __m256i v) {
    u = _mm256_sub_epi32(u, k.mid);
    v = _mm256_sub_epi32(v, k.mid);
    return {_mm256_add_epi32(_mm256_mullo_epi32(k.vToR, v), k.base),
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(k.uToG, u), k.base),
                             _mm256_mullo_epi32(k.vToG, v)),
            _mm256_add_epi32(_mm256_mullo_epi32(k.uToB, u), k.base)};
}

// Terms of eight blocks to those of the eight pixels of blocks 4 half ..
// 4 half + 3, each block's in two neighbouring lanes.
inline ChromaTerms TermsOfHalf(const ChromaTerms& t, int half) {
    const __m256i twice = half == 0 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)
                                    : _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    return {_mm256_permutevar8x32_epi32(t.r, twice), _mm256_permutevar8x32_epi32(t.g, twice),
            _mm256_permutevar8x32_epi32(t.b, twice)};
}

// Eight Y values (one per lane) and their chroma terms to pixel words: red
// in byte RedIndex, green in byte 1, blue in byte 2 - RedIndex, byte 3 255
// (the alpha of a 4-byte pixel).
// The shifted sums lie within -300 .. 600 for every operand and coefficient
// set, so two saturating packs (to int16, then to uint8) clamp them to
// 0 .. 255 exactly.
template <int RedIndex>
inline __m256i YuvWords(const YuvLanes& k, __m256i y, const ChromaTerms& t) {
    const __m256i ly = _mm256_mullo_epi32(k.yGain, y);
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(ly, t.r), kColorBits);
    const __m256i g = _mm256_srai_epi32(_mm256_add_epi32(ly, t.g), kColorBits);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(ly, t.b), kColorBits);
    // Per 128-bit half: bytes 0-3 of the first channel, 4-7 green, 8-11 the
    // third, 12-15 255, for its four pixels; then byte 4j + c is channel c
    // of pixel j.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(RedIndex == 0 ? r : b, g),
                                              _mm256_packs_epi32(RedIndex == 0 ? b : r,
                                                                 _mm256_set1_epi32(255)));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(bytes, order);
}

// Eight pixel words stored as 4-byte pixels (byte 3 already 255) or exactly
// 24 bytes.
// Stream: 4-byte pixels at a 16-byte aligned d, written past the caches (see
// YuvBlocksToPackedAvx2).
template <int Bpp, bool Stream = false>
inline void StorePixels(std::uint8_t* d, __m256i px) {
    if constexpr (Bpp == 4) {
        if constexpr (Stream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(px));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(px, 1));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px);
        }
    } else {
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ);
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(px, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
    }
}

// Four chroma blocks' U and V for eight pixels, each block's value in two
// neighbouring lanes: from interleaved pairs (Step 2, 8 bytes) or from a U
// and a V row (Step 1, 4 bytes each).
template <int Step>
inline void BlockChroma8(const std::uint8_t* u, const std::uint8_t* v, __m256i* uv, __m256i* vv) {
    if constexpr (Step == 2) {
        const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
        const __m128i twice = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 1, 1, 3, 3, 5, 5, 7, 7);
        const __m128i t = _mm_shuffle_epi8(pairs, twice);
        *uv = _mm256_cvtepu8_epi32(t);
        *vv = _mm256_cvtepu8_epi32(_mm_srli_si128(t, 8));
    } else {
        const __m128i twice = _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ);
        *uv = _mm256_cvtepu8_epi32(
            _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(LoadU32(u))), twice));
        *vv = _mm256_cvtepu8_epi32(
            _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(LoadU32(v))), twice));
    }
}

// Eight chroma blocks' U and V, one block per lane: from 16 interleaved
// bytes (Step 2) or 8 bytes of each row (Step 1).
template <int Step>
inline void BlockChroma16(const std::uint8_t* u, const std::uint8_t* v, __m256i* uv, __m256i* vv) {
    if constexpr (Step == 2) {
        const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        const __m128i t = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)), split);
        *uv = _mm256_cvtepu8_epi32(t);
        *vv = _mm256_cvtepu8_epi32(_mm_srli_si128(t, 8));
    } else {
        *uv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)));
        *vv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
    }
}

inline __m256i LoadY8(const std::uint8_t* y) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
}

// Both rows of a block row from one chroma load and one set of chroma terms.
template <int Bpp, int RedIndex, int Step, bool Stream>
std::ptrdiff_t YuvBlocksLoop(const YuvLanes& k, const std::uint8_t* y0, const std::uint8_t* y1,
                             const std::uint8_t* u, const std::uint8_t* v, std::ptrdiff_t n,
                             std::uint8_t* d0, std::uint8_t* d1) {
    std::ptrdiff_t i = 0;
    // Sixteen pixels a step: the chroma terms of their eight blocks at once.
    for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
        __m256i uv, vv;
        BlockChroma16<Step>(u + i / 2 * Step, v + i / 2 * Step, &uv, &vv);
        const ChromaTerms t8 = ChromaOf(k, uv, vv);
        for (int half = 0; half < 2; ++half) {
            const ChromaTerms t = TermsOfHalf(t8, half);
            const std::ptrdiff_t at = i + half * kLanes;
            StorePixels<Bpp, Stream>(d0 + at * Bpp, YuvWords<RedIndex>(k, LoadY8(y0 + at), t));
            if (y1 != nullptr) {
                StorePixels<Bpp, Stream>(d1 + at * Bpp, YuvWords<RedIndex>(k, LoadY8(y1 + at), t));
            }
        }
    }
    for (; i + kLanes <= n; i += kLanes) {
        __m256i uv, vv;
        BlockChroma8<Step>(u + i / 2 * Step, v + i / 2 * Step, &uv, &vv);
        const ChromaTerms t = ChromaOf(k, uv, vv);
        StorePixels<Bpp, Stream>(d0 + i * Bpp, YuvWords<RedIndex>(k, LoadY8(y0 + i), t));
        if (y1 != nullptr) {
            StorePixels<Bpp, Stream>(d1 + i * Bpp, YuvWords<RedIndex>(k, LoadY8(y1 + i), t));
        }
    }
    return i;
}

// Stream: 4-byte rows that start 16-byte aligned are written with streaming
// stores, then fenced so that they are ordered before whatever the caller
// does next, as plain stores are.
template <int Bpp, int RedIndex, int Step, bool Stream>
void YuvBlocksToPackedAvx2(const ColorCoeffs& c, const std::uint8_t* y0, const std::uint8_t* y1,
                           const std::uint8_t* u, const std::uint8_t* v, std::ptrdiff_t n,
                           std::uint8_t* d0, std::uint8_t* d1) {
    const YuvLanes k(c);
    const auto aligned = [](const std::uint8_t* d) {
        return (reinterpret_cast<std::uintptr_t>(d) & 15) == 0;
    };
    std::ptrdiff_t i;
    if (Stream && Bpp == 4 && aligned(d0) && (y1 == nullptr || aligned(d1))) {
        i = YuvBlocksLoop<Bpp, RedIndex, Step, true>(k, y0, y1, u, v, n, d0, d1);
        _mm_sfence();
    } else {
        i = YuvBlocksLoop<Bpp, RedIndex, Step, false>(k, y0, y1, u, v, n, d0, d1);
    }
    if (i < n) {
        KernelsOf(KernelIsa::kScalar)->YuvToPacked(Bpp, RedIndex, Step)(
            c, y0 + i, y1 != nullptr ? y1 + i : nullptr, u + i / 2 * Step, v + i / 2 * Step, n - i,
            d0 + i * Bpp, d1 != nullptr ? d1 + i * Bpp : nullptr);
    }
}

template <int Bpp, int Red, bool Stream = false>
YuvToPackedRows Avx2YuvBlocks(int step) {
    return step == 2 ? YuvBlocksToPackedAvx2<Bpp, Red, 2, Stream>
                     : YuvBlocksToPackedAvx2<Bpp, Red, 1, Stream>;
}

// Eight blocks: the sums of the entries 2j, 2j + 1 of a and b (16
// consecutive entries), in block order.
inline __m256i PairSums(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), 0xD8);
}

// The entries 2j of a and b, in block order: per 128-bit half (a0 a2 b0
// b2 | a4 a6 b4 b6), then the middle quarters swapped.
inline __m256i Evens(__m256i a, __m256i b) {
    const __m256 pick = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(pick), 0xD8);
}

// A luma entry samples a pixel (the nearest and inset rules), per lane.
inline __m256i Takes(SampleRule rule, __m256i x, __m256i y, int w, int h) {
    switch (rule) {
        case SampleRule::kNearestMarked:
            return _mm256_xor_si256(Refused<SampleRule::kNearestMarked>(x, y, w, h),
                                    _mm256_set1_epi32(-1));
        case SampleRule::kNearestRaw:
            return _mm256_xor_si256(Refused<SampleRule::kNearestRaw>(x, y, w, h),
                                    _mm256_set1_epi32(-1));
        default:
            return _mm256_xor_si256(Refused<SampleRule::kBilinearInset>(x, y, w, h),
                                    _mm256_set1_epi32(-1));
    }
}

// Whole pixels: the top-left entry of each block, eight blocks a step.
template <SampleRule Rule>
std::ptrdiff_t NearestBlocks(const std::int32_t* x0, const std::int32_t* y0, std::ptrdiff_t blocks,
                             int w, int h, std::int32_t* cx, std::int32_t* cy) {
    std::ptrdiff_t j = 0;
    for (; j + kLanes <= blocks; j += kLanes) {
        const __m256i x = Evens(Load8(x0 + 2 * j), Load8(x0 + 2 * j + kLanes));
        const __m256i y = Evens(Load8(y0 + 2 * j), Load8(y0 + 2 * j + kLanes));
        // Taken: l >> 1; refused: (-1, -1).
        const __m256i refused = Refused<Rule>(x, y, w, h);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cx + j),
                            _mm256_or_si256(_mm256_srai_epi32(x, 1), refused));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cy + j),
                            _mm256_or_si256(_mm256_srai_epi32(y, 1), refused));
    }
    return j;
}

void DeriveBlockChromaAvx2(SampleRule luma, const std::int32_t* x0, const std::int32_t* y0,
                           const std::int32_t* x1, const std::int32_t* y1, std::ptrdiff_t blocks,
                           int w, int h, std::int32_t* cx, std::int32_t* cy) {
    const BlockChromaDeriver scalar = KernelsOf(KernelIsa::kScalar)->blockChroma;
    if (luma == SampleRule::kBilinearEdge) return scalar(luma, x0, y0, x1, y1, blocks, w, h, cx, cy);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i none = _mm256_set1_epi32(-1);
    const __m256i quarter = _mm256_set1_epi32(kSubpixelScale / 4);
    const __m256i endX = _mm256_set1_epi32(ClampedBilinearEnd(w));
    const __m256i endY = _mm256_set1_epi32(ClampedBilinearEnd(h));
    std::ptrdiff_t j = 0;
    if (luma == SampleRule::kNearestMarked) {
        j = NearestBlocks<SampleRule::kNearestMarked>(x0, y0, blocks, w, h, cx, cy);
    } else if (luma == SampleRule::kNearestRaw) {
        j = NearestBlocks<SampleRule::kNearestRaw>(x0, y0, blocks, w, h, cx, cy);
    } else {
        for (; j + kLanes <= blocks; j += kLanes) {
            __m256i xv[4] = {Load8(x0 + 2 * j), Load8(x0 + 2 * j + kLanes), Load8(x1 + 2 * j),
                             Load8(x1 + 2 * j + kLanes)};
            __m256i yv[4] = {Load8(y0 + 2 * j), Load8(y0 + 2 * j + kLanes), Load8(y1 + 2 * j),
                             Load8(y1 + 2 * j + kLanes)};
            // Per entry all ones where it makes the block black.
            __m256i bad[4];
            for (int k = 0; k < 4; ++k) {
                if (luma == SampleRule::kBilinearClamped) {
                    xv[k] = _mm256_min_epi32(_mm256_max_epi32(xv[k], zero), endX);
                    yv[k] = _mm256_min_epi32(_mm256_max_epi32(yv[k], zero), endY);
                    bad[k] = _mm256_cmpeq_epi32(_mm256_or_si256(xv[k], yv[k]), zero);
                } else {
                    bad[k] = _mm256_xor_si256(Takes(luma, xv[k], yv[k], w, h), none);
                    xv[k] = _mm256_andnot_si256(bad[k], xv[k]);  // keeps the sums in range
                    yv[k] = _mm256_andnot_si256(bad[k], yv[k]);
                }
            }
            // The upper and lower rows added entry by entry first, then the
            // neighbouring pairs: one pair sum per coordinate.
            const __m256i black = _mm256_xor_si256(
                _mm256_cmpeq_epi32(PairSums(_mm256_or_si256(bad[0], bad[2]),
                                            _mm256_or_si256(bad[1], bad[3])),
                                   zero),
                none);
            const __m256i two = _mm256_set1_epi32(2);
            const __m256i sx = _mm256_add_epi32(
                PairSums(_mm256_add_epi32(xv[0], xv[2]), _mm256_add_epi32(xv[1], xv[3])), two);
            const __m256i sy = _mm256_add_epi32(
                PairSums(_mm256_add_epi32(yv[0], yv[2]), _mm256_add_epi32(yv[1], yv[3])), two);
            const __m256i blackEntry = luma == SampleRule::kBilinearClamped ? zero : none;
            const __m256i rx = _mm256_blendv_epi8(
                _mm256_sub_epi32(_mm256_srai_epi32(sx, 3), quarter), blackEntry, black);
            const __m256i ry = _mm256_blendv_epi8(
                _mm256_sub_epi32(_mm256_srai_epi32(sy, 3), quarter), blackEntry, black);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cx + j), rx);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cy + j), ry);
        }
    }
    if (j < blocks) {
        scalar(luma, x0 + 2 * j, y0 + 2 * j, x1 + 2 * j, y1 + 2 * j, blocks - j, w, h, cx + j,
               cy + j);
    }
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Every rule on both plane layouts, every row layout (with streaming
// stores for 4-byte rows) and the block chroma.
void FillAvx2PlaneKernels(KernelTable& table) {
    for (SampleRule r : {SampleRule::kNearestMarked, SampleRule::kNearestRaw,
                         SampleRule::kBilinearClamped, SampleRule::kBilinearInset,
                         SampleRule::kBilinearEdge}) {
        table.plane[static_cast<int>(r)][0] = Avx2Sampler<1>(r);
        table.plane[static_cast<int>(r)][1] = Avx2Sampler<2>(r);
    }
    for (int step : {1, 2}) {
        table.yuvToPacked[0][0][step - 1] = Avx2YuvBlocks<3, 0>(step);
        table.yuvToPacked[0][1][step - 1] = Avx2YuvBlocks<3, 2>(step);
        table.yuvToPacked[1][0][step - 1] = Avx2YuvBlocks<4, 0>(step);
        table.yuvToPacked[1][1][step - 1] = Avx2YuvBlocks<4, 2>(step);
        table.yuvToPackedStreaming[1][0][step - 1] = Avx2YuvBlocks<4, 0, true>(step);
        table.yuvToPackedStreaming[1][1][step - 1] = Avx2YuvBlocks<4, 2, true>(step);
    }
    table.blockChroma = DeriveBlockChromaAvx2;
}

#else

void FillAvx2PlaneKernels(KernelTable&) {}

#endif

}  // namespace dewarping
