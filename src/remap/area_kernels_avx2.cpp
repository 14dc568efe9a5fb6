// The footprint sums of area_pyramid.h in AVX2: the same integer sums as the
// plain loop (every product and sum exact in 32 bits), hence the same bytes.
// Each footprint row's taps are read four pixels (sixteen bytes for 1-byte
// planes) at a time, widened to 16 bits and multiplied-and-added with the
// taps' column weights (zero past the footprint); the rows are weighted in
// 32 bits. A footprint whose taps were clamped at the level's edge, or whose
// loads would pass its row's end, is left to the plain loop.
#include "remap/area_kernels.h"

#include "remap/area_refine_loop.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DEWARPING_HAVE_AVX2_AREA 1
#include <immintrin.h>
#endif

#include <cstring>

namespace dewarping {

#if defined(DEWARPING_HAVE_AVX2_AREA)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// A shuffle index with its top bit set writes a zero byte, which here becomes the high byte of a
// sample widened to 16 bits.
constexpr char kZ = static_cast<char>(0x80);

// Packs two column weights into one 32-bit lane for the multiply-add, lo in the low half: Pair(3,
// 5) is 5 * 65536 + 3 = 327683. The mask keeps the sign bits of a negative lo out of hi's half.
inline std::int32_t Pair(int lo, int hi) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo & 0xFFFF) |
                                     static_cast<std::uint32_t>(hi) << 16);
}

}  // namespace

namespace {

inline bool SumsInline(const InputFrame& f, int channels, int x0, int nx, const int* wx,
                       const int* iy, const int* wy, int ny, std::int32_t* sums) {
    const int bpp = f.bytesPerPixel;
    if (bpp == 1 && channels == 1) {
        // The load takes sixteen bytes however few taps there are, so 3 taps at x0 = 5 in a row of
        // 20 are refused: 5 + 16 = 21.
        if (nx > 16 || x0 + 16 > f.width) return false;
        alignas(32) std::int16_t w16[16] = {};
        for (int a = 0; a < nx; ++a) w16[a] = static_cast<std::int16_t>(wx[a]);
        const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(w16));
        __m256i acc = _mm256_setzero_si256();
        for (int b = 0; b < ny; ++b) {
            const std::uint8_t* p = f.pixels + static_cast<std::ptrdiff_t>(iy[b]) * f.stride + x0;
            const __m256i v =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            // The row weight is common to all taps of the row, so it can multiply the pair sums;
            // the lanes are added together after the last row.
            acc = _mm256_add_epi32(
                acc, _mm256_mullo_epi32(_mm256_madd_epi16(v, w), _mm256_set1_epi32(wy[b])));
        }
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        sums[0] = _mm_cvtsi128_si32(s);
        return true;
    }
    if ((bpp != 3 && bpp != 4) || channels != 3) return false;
    // Taps round up to whole groups of four: 5 taps take two groups, and the three slots of w
    // limit a footprint to 12 taps.
    const int groups = (nx + 3) / 4;
    if (groups > 3) return false;
    // Every group's sixteen bytes inside the row.
    if ((x0 + 4 * (groups - 1)) * bpp + 16 > f.width * bpp) return false;
    __m256i w[3];
    for (int g = 0; g < groups; ++g) {
        int t[4];
        for (int k = 0; k < 4; ++k) t[k] = 4 * g + k < nx ? wx[4 * g + k] : 0;
        const std::int32_t p01 = Pair(t[0], t[1]), p23 = Pair(t[2], t[3]);
        w[g] = _mm256_setr_epi32(p01, p01, p01, p01, p23, p23, p23, p23);
    }
    // Puts the same channel of two adjacent pixels side by side, pixels 0 and 1 in the low half, 2
    // and 3 in the high one. The multiply-add then leaves channels 0, 1, 2 and a zero in each
    // half; a fourth byte is dropped.
    const __m256i order =
        bpp == 4 ? _mm256_setr_epi8(0, kZ, 4, kZ, 1, kZ, 5, kZ, 2, kZ, 6, kZ, kZ, kZ, kZ, kZ, 8, kZ,
                                    12, kZ, 9, kZ, 13, kZ, 10, kZ, 14, kZ, kZ, kZ, kZ, kZ)
                 : _mm256_setr_epi8(0, kZ, 3, kZ, 1, kZ, 4, kZ, 2, kZ, 5, kZ, kZ, kZ, kZ, kZ, 6, kZ,
                                    9, kZ, 7, kZ, 10, kZ, 8, kZ, 11, kZ, kZ, kZ, kZ, kZ);
    __m256i acc = _mm256_setzero_si256();
    for (int b = 0; b < ny; ++b) {
        const std::uint8_t* p =
            f.pixels + static_cast<std::ptrdiff_t>(iy[b]) * f.stride + static_cast<std::ptrdiff_t>(x0) * bpp;
        __m256i row = _mm256_setzero_si256();
        for (int g = 0; g < groups; ++g) {
            // The byte shuffle cannot cross the 128-bit halves, so each half needs its own copy of
            // the four pixels.
            const __m256i v = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * g * bpp)));
            row = _mm256_add_epi32(row, _mm256_madd_epi16(_mm256_shuffle_epi8(v, order), w[g]));
        }
        acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(row, _mm256_set1_epi32(wy[b])));
    }
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    alignas(16) std::int32_t sum[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sum), s);
    for (int k = 0; k < 3; ++k) sums[k] = sum[k];
    return true;
}

struct InlineSums {
    bool operator()(const InputFrame& f, int channels, int x0, int nx, const int* wx,
                    const int* iy, const int* wy, int ny, std::int32_t* sums) const {
        return SumsInline(f, channels, x0, nx, wx, iy, wy, ny, sums);
    }
};

}  // namespace

bool AreaRefineAvx2(const AreaPyramid& p, int planeIndex, const InputFrame& base,
                    SampleRule rule, const std::int32_t* xs, const std::int32_t* ys,
                    const std::uint32_t* footprints, bool chroma, std::ptrdiff_t n, int channels,
                    std::uint8_t* dst, int dstBpp) {
    area_detail::AreaRefineLoop(InlineSums{}, p, planeIndex, base, rule, xs, ys, footprints,
                                chroma, n, channels, dst, dstBpp);
    // True even if some footprints were refused by SumsInline: the loop has covered the whole run,
    // and AreaRefineWith must not repeat it.
    return true;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

bool AreaRefineAvx2(const AreaPyramid&, int, const InputFrame&, SampleRule, const std::int32_t*,
                    const std::int32_t*, const std::uint32_t*, bool, std::ptrdiff_t, int,
                    std::uint8_t*, int) {
    return false;
}

bool AreaSumsAvx2(const InputFrame&, int, int, int, const int*, const int*, const int*, int,
                  std::int32_t*) {
    return false;
}

#endif

}  // namespace dewarping
