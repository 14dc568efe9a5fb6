// The AVX2 bicubic kernels: the same integer sums as bicubic_kernels.h's
// scalar ones (every product and sum exact in 32 bits, whatever the order),
// hence the same bytes.
//
// Packed pixels go one at a time: each of the four tap rows is one load of
// exactly its four pixels (12 or 16 bytes), its bytes shuffled into channel
// pairs of neighbouring pixels and widened to 16 bits, one multiply-add with
// the phase's horizontal weights giving each channel's two half sums; the
// rows are then weighted in 32 bits and the halves added. Planes go eight
// entries at a time: per lane one gathered 32-bit word per tap row (the four
// pixels of a 1-byte plane, two words for the four pairs of a UV plane), the
// even and odd bytes multiplied-and-added with gathered weight pairs. An
// entry whose taps do not all lie inside the frame (or touch the black
// corner under the clamped rule) goes the scalar way: alone among packed
// pixels, with its group of eight among plane entries. Planes of 2^31 bytes
// or more are left to the scalar kernels.
#include "remap/bicubic_kernels.h"

#include "remap/kernel_table.h"
#include "remap/remap_kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DEWARPING_HAVE_AVX2_BICUBIC 1
#include <immintrin.h>
#endif

#include <cstring>
#include <limits>

namespace dewarping {

#if defined(DEWARPING_HAVE_AVX2_BICUBIC)

namespace {

// The weights in the layouts the kernels load them in.
struct CubicLanes {
    // Packed pixels: (w0, w1) four times, then (w2, w3) four times, 16 bits.
    alignas(32) std::int16_t pairs[kSubpixelScale][16];
    // Planes: w0 | w2 << 16 and w1 | w3 << 16 (1-byte), w0 | w1 << 16 and
    // w2 | w3 << 16 (UV pairs), and each weight alone, in 32 bits.
    std::int32_t w02[kSubpixelScale], w13[kSubpixelScale];
    std::int32_t w01[kSubpixelScale], w23[kSubpixelScale];
    std::int32_t single[4][kSubpixelScale];

    CubicLanes() {
        for (int f = 0; f < kSubpixelScale; ++f) {
            const std::int16_t* w = kCubicWeights.w[f];
            for (int k = 0; k < 4; ++k) {
                pairs[f][2 * k] = w[0];
                pairs[f][2 * k + 1] = w[1];
                pairs[f][8 + 2 * k] = w[2];
                pairs[f][8 + 2 * k + 1] = w[3];
                single[k][f] = w[k];
            }
            const auto pack = [](std::int16_t lo, std::int16_t hi) {
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(
                    static_cast<std::uint16_t>(lo) |
                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16));
            };
            w02[f] = pack(w[0], w[2]);
            w13[f] = pack(w[1], w[3]);
            w01[f] = pack(w[0], w[1]);
            w23[f] = pack(w[2], w[3]);
        }
    }
};

const CubicLanes& Lanes() {
    static const CubicLanes lanes;
    return lanes;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

constexpr char kZ = static_cast<char>(0x80);

// The four pixels of one tap row from p as 16-bit channel pairs:
// (c0 of pixels 0, 1; c1 of 0, 1; c2 of 0, 1; 0, 0) then the same of
// pixels 2, 3. Wide: 16 bytes from p lie inside the row (3-byte pixels read
// exactly their 12 bytes otherwise).
template <int InBpp, bool Wide>
inline __m256i TapRow(const std::uint8_t* p) {
    if constexpr (InBpp == 4 || Wide) {
        // The 16 bytes in both halves, one shuffle into zero-extended pairs.
        const __m256i v =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i order =
            InBpp == 4 ? _mm256_setr_epi8(0, kZ, 4, kZ, 1, kZ, 5, kZ, 2, kZ, 6, kZ, kZ, kZ, kZ, kZ,
                                          8, kZ, 12, kZ, 9, kZ, 13, kZ, 10, kZ, 14, kZ, kZ, kZ, kZ, kZ)
                       : _mm256_setr_epi8(0, kZ, 3, kZ, 1, kZ, 4, kZ, 2, kZ, 5, kZ, kZ, kZ, kZ, kZ,
                                          6, kZ, 9, kZ, 7, kZ, 10, kZ, 8, kZ, 11, kZ, kZ, kZ, kZ, kZ);
        return _mm256_shuffle_epi8(v, order);
    } else {
        std::int32_t tail;
        std::memcpy(&tail, p + 8, sizeof tail);
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_cvtsi32_si128(tail));
        const __m128i order = _mm_setr_epi8(0, 3, 1, 4, 2, 5, kZ, kZ, 6, 9, 7, 10, 8, 11, kZ, kZ);
        return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(v, order));
    }
}

// One packed pixel with all 16 taps inside; p at tap (0, 0). Channels 0..2
// in the low three bytes of the result.
template <int InBpp, bool Wide>
inline std::uint32_t BicubicPixel(const std::uint8_t* p, std::ptrdiff_t stride, int fx, int fy,
                                  const CubicLanes& L) {
    const __m256i wx = _mm256_load_si256(reinterpret_cast<const __m256i*>(L.pairs[fx]));
    __m256i acc = _mm256_mullo_epi32(_mm256_madd_epi16(TapRow<InBpp, Wide>(p), wx),
                                     _mm256_set1_epi32(L.single[0][fy]));
    const __m256i h1 = _mm256_madd_epi16(TapRow<InBpp, Wide>(p + stride), wx);
    const __m256i h2 = _mm256_madd_epi16(TapRow<InBpp, Wide>(p + 2 * stride), wx);
    const __m256i h3 = _mm256_madd_epi16(TapRow<InBpp, Wide>(p + 3 * stride), wx);
    acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(h1, _mm256_set1_epi32(L.single[1][fy])));
    const __m256i lo = _mm256_mullo_epi32(h2, _mm256_set1_epi32(L.single[2][fy]));
    const __m256i hi = _mm256_mullo_epi32(h3, _mm256_set1_epi32(L.single[3][fy]));
    acc = _mm256_add_epi32(acc, _mm256_add_epi32(lo, hi));
    __m128i v = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(kCubicRound)), kCubicShift);
    v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}

template <int OutBpp>
inline void PutPixel(std::uint32_t v, bool last, std::uint8_t* dst) {
    if constexpr (OutBpp == 4) {
        v |= 0xFF000000u;
        std::memcpy(dst, &v, 4);
    } else if (!last) {
        std::memcpy(dst, &v, 4);  // byte 3 is the next pixel's, written next
    } else {
        std::memcpy(dst, &v, 3);
    }
}

// 1 <= i <= size - 3 in every lane where the result is all ones.
inline __m256i Window(__m256i i, int size) {
    const __m256i d = _mm256_sub_epi32(i, _mm256_set1_epi32(1));
    const __m256i lim = _mm256_set1_epi32(size - 3);
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), d),
                               _mm256_cmpgt_epi32(lim, d));
}

// The eight lanes' taps all inside (and off the black corner under the
// clamped rule; the chroma edge rule has no corner): a bit per lane.
template <SampleRule Rule>
inline int InsideMask(__m256i xi, __m256i yi, int w, int h) {
    __m256i ok = _mm256_and_si256(Window(xi, w), Window(yi, h));
    if constexpr (Rule == SampleRule::kBicubicClamped) {
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i corner =
            _mm256_and_si256(_mm256_cmpeq_epi32(xi, one), _mm256_cmpeq_epi32(yi, one));
        ok = _mm256_andnot_si256(corner, ok);
    }
    return _mm256_movemask_ps(_mm256_castsi256_ps(ok));
}

template <SampleRule Rule, int InBpp, int OutBpp>
void SpanAvx2(const RemapParams& p, const std::int32_t* xs, const std::int32_t* ys,
              std::ptrdiff_t n, std::uint8_t* dst) {
    const CubicLanes& L = Lanes();
    const std::uint8_t* const src = p.input.pixels;
    const std::ptrdiff_t stride = p.input.stride;
    const int w = p.input.width, h = p.input.height;
    const auto one = [&](std::ptrdiff_t i) {
        BicubicSample<Rule, InBpp, 3>(src, stride, w, h, p.input.black, xs[i], ys[i],
                                      dst + i * OutBpp);
        if (OutBpp == 4) dst[i * OutBpp + 3] = kOpaque;
    };
    std::ptrdiff_t i = 0;
    // Eight entries' tests and offsets at once, where offsets fit 32 bits.
    const bool lanes = static_cast<long long>(stride) * h <
                       static_cast<long long>(std::numeric_limits<std::int32_t>::max()) - 64;
    if (lanes) {
        const __m256i vstride = _mm256_set1_epi32(static_cast<std::int32_t>(stride));
        const __m256i mask = _mm256_set1_epi32(kSubpixelMask);
        const __m256i ones = _mm256_set1_epi32(1);
        // A 3-byte tap row may load 16 bytes when they stay in the row.
        const int wideLast = w - 5;
        alignas(32) std::int32_t off[8], fx[8], fy[8], xi[8];
        for (; i + 8 <= n; i += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + i));
            const __m256i vxi = _mm256_srai_epi32(x, kSubpixelBits);
            const __m256i vyi = _mm256_srai_epi32(y, kSubpixelBits);
            const int inside = InsideMask<Rule>(vxi, vyi, w, h);
            const __m256i col = _mm256_mullo_epi32(_mm256_sub_epi32(vxi, ones),
                                                   _mm256_set1_epi32(InBpp));
            _mm256_store_si256(reinterpret_cast<__m256i*>(off),
                               _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(vyi, ones), vstride), col));
            _mm256_store_si256(reinterpret_cast<__m256i*>(fx), _mm256_and_si256(x, mask));
            _mm256_store_si256(reinterpret_cast<__m256i*>(fy), _mm256_and_si256(y, mask));
            _mm256_store_si256(reinterpret_cast<__m256i*>(xi), vxi);
            for (int k = 0; k < 8; ++k) {
                const std::ptrdiff_t at = i + k;
                if (((inside >> k) & 1) == 0) {
                    one(at);
                    continue;
                }
                const std::uint8_t* q = src + off[k];
                const std::uint32_t v = InBpp == 3 && xi[k] <= wideLast
                                            ? BicubicPixel<InBpp, true>(q, stride, fx[k], fy[k], L)
                                            : BicubicPixel<InBpp, false>(q, stride, fx[k], fy[k], L);
                PutPixel<OutBpp>(v, at + 1 == n, dst + at * OutBpp);
            }
        }
    }
    for (; i < n; ++i) {
        const std::int32_t x = xs[i], y = ys[i];
        const bool inside = Rule == SampleRule::kBicubicInset
                                ? InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h)
                                : bicubic_detail::TapsInside(x, y, w, h);
        if (!inside) {
            one(i);
            continue;
        }
        const int xi = x >> kSubpixelBits, yi = y >> kSubpixelBits;
        const std::uint32_t v = BicubicPixel<InBpp, false>(
            src + (yi - 1) * stride + static_cast<std::ptrdiff_t>(xi - 1) * InBpp, stride,
            x & kSubpixelMask, y & kSubpixelMask, L);
        PutPixel<OutBpp>(v, i + 1 == n, dst + i * OutBpp);
    }
}

template <SampleRule Rule, int InBpp, int OutBpp>
void PackedSpanAvx2(const RemapParams& p, const std::uint32_t* words, std::ptrdiff_t n,
                    std::uint8_t* dst) {
    constexpr std::ptrdiff_t kChunk = 256;
    alignas(32) std::int32_t xs[kChunk], ys[kChunk];
    for (std::ptrdiff_t i = 0; i < n; i += kChunk) {
        const std::ptrdiff_t m = n - i < kChunk ? n - i : kChunk;
        for (std::ptrdiff_t k = 0; k < m; ++k) {
            xs[k] = static_cast<std::int32_t>(words[i + k] & 0xFFFFu);
            ys[k] = static_cast<std::int32_t>(words[i + k] >> 16);
        }
        SpanAvx2<Rule, InBpp, OutBpp>(p, xs, ys, m, dst + i * OutBpp);
    }
}

inline __m256i Round22(__m256i acc) {
    const __m256i s = _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(kCubicRound)),
                                        kCubicShift);
    return _mm256_min_epi32(_mm256_max_epi32(s, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

template <SampleRule Rule, int Bpp>
void PlaneAvx2(const InputFrame& p, const std::int32_t* xs, const std::int32_t* ys,
               std::ptrdiff_t n, std::uint8_t* dst) {
    const int w = p.width, h = p.height;
    const bool small = static_cast<long long>(p.stride) * h >
                           std::numeric_limits<std::int32_t>::max() - 64 ||
                       w < 4 || h < 4;
    std::ptrdiff_t i = 0;
    if (!small) {
        const CubicLanes& L = Lanes();
        const auto* src = reinterpret_cast<const int*>(p.pixels);
        const __m256i stride = _mm256_set1_epi32(static_cast<std::int32_t>(p.stride));
        const __m256i mask = _mm256_set1_epi32(kSubpixelMask);
        const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
        for (; i + 8 <= n; i += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + i));
            const __m256i xi = _mm256_srai_epi32(x, kSubpixelBits);
            const __m256i yi = _mm256_srai_epi32(y, kSubpixelBits);
            if (InsideMask<Rule>(xi, yi, w, h) != 0xFF) {
                SamplePlaneBicubic<Rule, Bpp>(p, xs + i, ys + i, 8, dst + i * Bpp);
                continue;
            }
            const __m256i fx = _mm256_and_si256(x, mask), fy = _mm256_and_si256(y, mask);
            const __m256i one = _mm256_set1_epi32(1);
            __m256i base = _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_sub_epi32(yi, one), stride),
                Bpp == 1 ? _mm256_sub_epi32(xi, one)
                         : _mm256_slli_epi32(_mm256_sub_epi32(xi, one), 1));
            __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
            if constexpr (Bpp == 1) {
                const __m256i w02 = _mm256_i32gather_epi32(L.w02, fx, 4);
                const __m256i w13 = _mm256_i32gather_epi32(L.w13, fx, 4);
                for (int k = 0; k < 4; ++k, base = _mm256_add_epi32(base, stride)) {
                    const __m256i r = _mm256_i32gather_epi32(
                        reinterpret_cast<const int*>(reinterpret_cast<const char*>(src)), base, 1);
                    const __m256i even = _mm256_and_si256(r, lowBytes);
                    const __m256i odd = _mm256_srli_epi16(r, 8);
                    const __m256i hk = _mm256_add_epi32(_mm256_madd_epi16(even, w02),
                                                        _mm256_madd_epi16(odd, w13));
                    const __m256i wy = _mm256_i32gather_epi32(L.single[k], fy, 4);
                    acc0 = _mm256_add_epi32(acc0, _mm256_mullo_epi32(hk, wy));
                }
                const __m256i s = Round22(acc0);
                // Eight results, one byte each.
                __m256i b = _mm256_packus_epi32(s, s);  // 16 bits, per 128-bit half
                b = _mm256_packus_epi16(b, b);
                const std::uint32_t lo = static_cast<std::uint32_t>(
                    _mm_cvtsi128_si32(_mm256_castsi256_si128(b)));
                const std::uint32_t hi = static_cast<std::uint32_t>(
                    _mm_cvtsi128_si32(_mm256_extracti128_si256(b, 1)));
                std::memcpy(dst + i, &lo, 4);
                std::memcpy(dst + i + 4, &hi, 4);
            } else {
                const __m256i w01 = _mm256_i32gather_epi32(L.w01, fx, 4);
                const __m256i w23 = _mm256_i32gather_epi32(L.w23, fx, 4);
                const __m256i four = _mm256_set1_epi32(4);
                for (int k = 0; k < 4; ++k, base = _mm256_add_epi32(base, stride)) {
                    const char* s8 = reinterpret_cast<const char*>(src);
                    const __m256i r0 =
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(s8), base, 1);
                    const __m256i r1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s8),
                                                              _mm256_add_epi32(base, four), 1);
                    // (u0, v0, u1, v1) and (u2, v2, u3, v3) per lane.
                    const __m256i u = _mm256_add_epi32(
                        _mm256_madd_epi16(_mm256_and_si256(r0, lowBytes), w01),
                        _mm256_madd_epi16(_mm256_and_si256(r1, lowBytes), w23));
                    const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(_mm256_srli_epi16(r0, 8), w01),
                                                       _mm256_madd_epi16(_mm256_srli_epi16(r1, 8), w23));
                    const __m256i wy = _mm256_i32gather_epi32(L.single[k], fy, 4);
                    acc0 = _mm256_add_epi32(acc0, _mm256_mullo_epi32(u, wy));
                    acc1 = _mm256_add_epi32(acc1, _mm256_mullo_epi32(v, wy));
                }
                const __m256i pair =
                    _mm256_or_si256(Round22(acc0), _mm256_slli_epi32(Round22(acc1), 8));
                __m256i b = _mm256_packus_epi32(pair, pair);
                b = _mm256_permute4x64_epi64(b, 0x08);  // halves' low words together
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm256_castsi256_si128(b));
            }
        }
    }
    if (i < n) SamplePlaneBicubic<Rule, Bpp>(p, xs + i, ys + i, n - i, dst + i * Bpp);
}

template <SampleRule Rule>
void FillRule(KernelTable& t, bool spans) {
    const int r = static_cast<int>(Rule);
    t.plane[r][0] = PlaneAvx2<Rule, 1>;
    t.plane[r][1] = PlaneAvx2<Rule, 2>;
    if (!spans) return;
    t.span[r][0][0] = SpanAvx2<Rule, 3, 3>;
    t.span[r][0][1] = SpanAvx2<Rule, 3, 4>;
    t.span[r][1][0] = SpanAvx2<Rule, 4, 3>;
    t.span[r][1][1] = SpanAvx2<Rule, 4, 4>;
    t.packedSpan[r][0][0] = PackedSpanAvx2<Rule, 3, 3>;
    t.packedSpan[r][0][1] = PackedSpanAvx2<Rule, 3, 4>;
    t.packedSpan[r][1][0] = PackedSpanAvx2<Rule, 4, 3>;
    t.packedSpan[r][1][1] = PackedSpanAvx2<Rule, 4, 4>;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void FillAvx2BicubicKernels(KernelTable& table) {
    FillRule<SampleRule::kBicubicClamped>(table, true);
    FillRule<SampleRule::kBicubicInset>(table, true);
    FillRule<SampleRule::kBicubicEdge>(table, false);
}

#else

void FillAvx2BicubicKernels(KernelTable&) {}

#endif

}  // namespace dewarping
