// The pyramid, the entries' levels and the re-sampling of area_pyramid.h.
#include "remap/area_pyramid.h"

#include <algorithm>
#include <new>

#include "remap/fixed_point.h"
#include "remap/plane_kernels.h"

namespace dewarping {
namespace {

int Half(int v) { return (v + 1) / 2; }

// Level 1's sums of row i from rows 2i, 2i + 1 of the plane itself.
template <int Bpp>
void SumsFromPlane(const InputFrame& f, int i, int width1, std::uint32_t* out) {
    const std::uint8_t* a = f.pixels + static_cast<std::ptrdiff_t>(2 * i) * f.stride;
    const int b = std::min(2 * i + 1, f.height - 1);
    const std::uint8_t* bb = f.pixels + static_cast<std::ptrdiff_t>(b) * f.stride;
    const int pairs = f.width / 2;  // whole pairs
    for (int c = 0; c < pairs; ++c) {
        for (int k = 0; k < Bpp; ++k) {
            const int o = 2 * c * Bpp + k;
            out[c * Bpp + k] = static_cast<std::uint32_t>(a[o]) + a[o + Bpp] + bb[o] + bb[o + Bpp];
        }
    }
    if (pairs < width1) {  // an odd last column counts twice
        for (int k = 0; k < Bpp; ++k) {
            const int o = 2 * pairs * Bpp + k;
            out[pairs * Bpp + k] = 2u * (static_cast<std::uint32_t>(a[o]) + bb[o]);
        }
    }
}

void SumsFromSums(const std::uint32_t* a, const std::uint32_t* b, int widthBelow, int width,
                  int bpp, std::uint32_t* out) {
    const int pairs = widthBelow / 2;
    for (int c = 0; c < pairs; ++c) {
        for (int k = 0; k < bpp; ++k) {
            const int o = 2 * c * bpp + k;
            out[c * bpp + k] = a[o] + a[o + bpp] + b[o] + b[o + bpp];
        }
    }
    if (pairs < width) {
        for (int k = 0; k < bpp; ++k) {
            const int o = 2 * pairs * bpp + k;
            out[pairs * bpp + k] = 2u * (a[o] + b[o]);
        }
    }
}

struct Builder {
    AreaPyramid& p;
    const InputFrame& base;
    int planeIndex;

    // Row i of level l: its sums into out, its samples into the level.
    void Row(int l, int i, std::uint32_t* out) {
        const PyramidPlane& pl = p.plane[planeIndex];
        const PyramidLevel& v = pl.level[l];
        const int bpp = pl.bytesPerPixel;
        if (l == 1) {
            switch (bpp) {
                case 1:
                    SumsFromPlane<1>(base, i, v.width, out);
                    break;
                case 2:
                    SumsFromPlane<2>(base, i, v.width, out);
                    break;
                case 3:
                    SumsFromPlane<3>(base, i, v.width, out);
                    break;
                default:
                    SumsFromPlane<4>(base, i, v.width, out);
                    break;
            }
        } else {
            const PyramidLevel& below = pl.level[l - 1];
            std::uint32_t* a = p.sums.data() + p.sumRow[l - 1];
            std::uint32_t* b = a + static_cast<std::size_t>(below.width) * bpp;
            Row(l - 1, 2 * i, a);
            const bool second = 2 * i + 1 < below.height;
            if (second) Row(l - 1, 2 * i + 1, b);
            SumsFromSums(a, second ? b : a, below.width, v.width, bpp, out);
        }
        const int shift = 2 * l;
        const std::uint32_t round = 1u << (shift - 1);
        std::uint8_t* d = p.pixels.data() + v.offset + static_cast<std::ptrdiff_t>(i) * v.stride;
        const int n = v.width * bpp;
        for (int k = 0; k < n; ++k) d[k] = static_cast<std::uint8_t>((out[k] + round) >> shift);
    }
};

}  // namespace

bool SizeAreaPyramid(AreaPyramid& p, FrameFormat format, int width, int height, int levels) {
    levels = std::max(0, std::min(levels, kMaxAreaLevels));
    if (p.format == format && p.width == width && p.height == height && p.levels == levels) {
        return true;
    }
    AreaPyramid sized;
    sized.format = format;
    sized.width = width;
    sized.height = height;
    sized.levels = levels;
    sized.planeCount = PlaneCount(format);
    std::size_t bytes = 0, sums = 0;
    for (int k = 0; k < sized.planeCount; ++k) {
        PyramidPlane& pl = sized.plane[k];
        pl.bytesPerPixel = PlaneBytesPerPixel(format, k);
        int w = k == 0 ? width : Half(width), h = k == 0 ? height : Half(height);
        for (int l = 1; l <= levels; ++l) {
            w = Half(w);
            h = Half(h);
            PyramidLevel& v = pl.level[l];
            v.width = w;
            v.height = h;
            v.stride = static_cast<std::ptrdiff_t>(w) * pl.bytesPerPixel;
            v.offset = bytes;
            bytes += static_cast<std::size_t>(v.stride) * h;
        }
    }
    // Two rows of sums per level, as wide as plane 0's (the widest).
    const int bpp0 = sized.planeCount > 0 ? sized.plane[0].bytesPerPixel : 0;
    for (int l = 1; l <= levels; ++l) {
        sized.sumRow[l] = sums;
        const int w = sized.planeCount > 0 ? sized.plane[0].level[l].width : 0;
        sums += 2 * static_cast<std::size_t>(std::max(w, 1)) * std::max(bpp0, 2);
    }
    try {
        sized.pixels.resize(bytes);
        sized.sums.resize(sums + 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    p = std::move(sized);
    return true;
}

void BuildAreaPyramid(AreaPyramid& p, const InputImage& in) {
    if (p.levels <= 0) return;
    for (int k = 0; k < p.planeCount; ++k) {
        Builder b{p, in.planes[k], k};
        const PyramidLevel& top = p.plane[k].level[p.levels];
        std::uint32_t* out = p.sums.data() + p.sumRow[p.levels];
        for (int i = 0; i < top.height; ++i) b.Row(p.levels, i, out);
    }
}

int AreaLevelOf(std::int64_t dxc, std::int64_t dyc, std::int64_t dxr, std::int64_t dyr) {
    // s^2 in 1/1024 pixel^2; q = round(8 log2(s^2 / 1024)) - bias: the
    // octave from the bit length, the eighths from the mantissa against
    // 2^((2j - 1) / 16), j = 1 .. 8.
    const std::uint64_t a = static_cast<std::uint64_t>(dxc * dxc + dyc * dyc);
    const std::uint64_t b = static_cast<std::uint64_t>(dxr * dxr + dyr * dyr);
    const std::uint64_t s2 = std::max(a, b);
    if (s2 <= 1024) return 0;
    const int e = 63 - __builtin_clzll(s2);  // 2^e <= s2 < 2^(e + 1)
    // The mantissa with 30 fraction bits.
    const std::uint64_t m = e >= 30 ? s2 >> (e - 30) : s2 << (30 - e);
    // round(2^30 * 2^((2j - 1) / 16)), j = 1 .. 8.
    static constexpr std::uint64_t kEdge[8] = {1121280436ull, 1222764986ull, 1333434672ull,
                                               1454120821ull, 1585730000ull, 1729250827ull,
                                               1885761398ull, 2056437387ull};
    int eighths = 0;
    for (std::uint64_t t : kEdge) eighths += m >= t ? 1 : 0;
    const int q = 8 * (e - 10) + eighths - kAreaLevelBias;
    return std::max(0, std::min(q, kMaxAreaLevels * kAreaLevelSteps));
}

namespace {

// Whether an entry is sampled (not refused nor no source) under a table rule.
bool Samples(SampleRule rule, std::int32_t x, std::int32_t y, int w, int h) {
    switch (rule) {
        case SampleRule::kBilinearClamped:
        case SampleRule::kBicubicClamped:
            return (x | y) != 0;
        case SampleRule::kBilinearInset:
        case SampleRule::kBicubicInset:
            return InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h);
        default:
            return false;  // nearest rules: no area sampling
    }
}

}  // namespace

bool ComputeAreaLevels(const RemapTable& table, const RowRules& rules, int inputWidth,
                       int inputHeight, AreaSampling& area) {
    const int W = table.width, H = table.height;
    const std::size_t n = static_cast<std::size_t>(W) * H;
    try {
        area.levels.assign(n, 0);
    } catch (const std::bad_alloc&) {
        area.current = false;
        return false;
    }
    const std::int32_t* xs = table.xTable.data();
    const std::int32_t* ys = table.yTable.data();
    int most = 0;
    const auto ok = [&](int c, int r, SampleRule rule) {
        const std::size_t i = static_cast<std::size_t>(r) * W + c;
        return Samples(rule, xs[i], ys[i], inputWidth, inputHeight);
    };
    // Of the differences toward the two neighbours along an axis that sample
    // under the rule, the shorter.
    const auto pick = [](bool hasA, std::int64_t ax, std::int64_t ay, bool hasB, std::int64_t bx,
                         std::int64_t by, std::int64_t* dx, std::int64_t* dy) {
        *dx = *dy = 0;
        if (hasA && (!hasB || ax * ax + ay * ay <= bx * bx + by * by)) {
            *dx = ax;
            *dy = ay;
        } else if (hasB) {
            *dx = bx;
            *dy = by;
        }
    };
    for (int r = 0; r < H; ++r) {
        const SampleRule rule = rules.RuleOfRow(r);
        for (int c = 0; c < W; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * W + c;
            const std::int64_t x = xs[i], y = ys[i];
            if (!Samples(rule, xs[i], ys[i], inputWidth, inputHeight)) continue;
            const bool left = c > 0 && ok(c - 1, r, rule);
            const bool right = c + 1 < W && ok(c + 1, r, rule);
            const bool up = r > 0 && rules.RuleOfRow(r - 1) == rule && ok(c, r - 1, rule);
            const bool down = r + 1 < H && rules.RuleOfRow(r + 1) == rule && ok(c, r + 1, rule);
            std::int64_t dxc, dyc, dxr, dyr;
            pick(right, right ? xs[i + 1] - x : 0, right ? ys[i + 1] - y : 0, left,
                 left ? x - xs[i - 1] : 0, left ? y - ys[i - 1] : 0, &dxc, &dyc);
            pick(down, down ? xs[i + W] - x : 0, down ? ys[i + W] - y : 0, up,
                 up ? x - xs[i - W] : 0, up ? y - ys[i - W] : 0, &dxr, &dyr);
            const int q = AreaLevelOf(dxc, dyc, dxr, dyr);
            area.levels[i] = static_cast<std::uint8_t>(q);
            most = std::max(most, q);
        }
    }
    area.maxLevel = (most + kAreaLevelSteps - 1) / kAreaLevelSteps;
    area.rules = rules;
    area.inputWidth = inputWidth;
    area.inputHeight = inputHeight;
    area.current = true;
    return true;
}

namespace {

// Bilinear sample of channels [0, channels) of a level at level position
// (X, Y) in 1/32 pixel, neighbours clamped to its edge.
inline void LevelSample(const InputFrame& f, std::int32_t X, std::int32_t Y, int channels,
                        int* out) {
    const int xi = X >> kSubpixelBits, yi = Y >> kSubpixelBits;
    const int fx = X & kSubpixelMask, fy = Y & kSubpixelMask;
    const int x0 = plane_detail::Clamp(xi, 0, f.width - 1), x1 = plane_detail::Clamp(xi + 1, 0, f.width - 1);
    const int y0 = plane_detail::Clamp(yi, 0, f.height - 1), y1 = plane_detail::Clamp(yi + 1, 0, f.height - 1);
    const int bpp = f.bytesPerPixel;
    const std::uint8_t* r0 = f.pixels + static_cast<std::ptrdiff_t>(y0) * f.stride;
    const std::uint8_t* r1 = f.pixels + static_cast<std::ptrdiff_t>(y1) * f.stride;
    const std::uint8_t* p00 = r0 + x0 * bpp;
    const std::uint8_t* p10 = r0 + x1 * bpp;
    const std::uint8_t* p01 = r1 + x0 * bpp;
    const std::uint8_t* p11 = r1 + x1 * bpp;
    const int gx = kSubpixelScale - fx, gy = kSubpixelScale - fy;
    for (int k = 0; k < channels; ++k) {
        out[k] = (gx * gy * p00[k] + fx * gy * p10[k] + gx * fy * p01[k] + fx * fy * p11[k] +
                  kBilinearRound) >>
                 kBilinearWeightBits;
    }
}

inline std::int32_t AtLevel(std::int32_t v, int l) {
    return ((v + kSubpixelScale / 2) >> l) - kSubpixelScale / 2;
}

}  // namespace

void AreaRefine(const AreaPyramid& p, int planeIndex, const InputFrame& base, SampleRule rule,
                const std::int32_t* xs, const std::int32_t* ys, const std::uint8_t* levels,
                bool chroma, std::ptrdiff_t n, int channels, std::uint8_t* dst, int dstBpp) {
    (void)base;
    const int top = p.levels;
    if (top <= 0) return;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        int q = chroma ? levels[2 * i] - kAreaLevelSteps : levels[i];
        if (q <= 0) continue;
        const std::int32_t x = xs[i], y = ys[i];
        if (chroma) {
            // Blocks the rule reads as black stay so.
            const bool black = rule == SampleRule::kBilinearClamped ||
                                       rule == SampleRule::kBicubicClamped
                                   ? (x | y) == 0
                                   : x < 0 || y < 0;
            if (black) continue;
        }
        q = std::min(q, top * kAreaLevelSteps);
        const int L = q / kAreaLevelSteps, t = q % kAreaLevelSteps;
        int a[4], b[4];
        std::uint8_t* d = dst + i * dstBpp;
        if (L == 0) {
            for (int k = 0; k < channels; ++k) a[k] = d[k];
        } else {
            LevelSample(p.Level(planeIndex, L), AtLevel(x, L), AtLevel(y, L), channels, a);
        }
        if (t == 0) {
            for (int k = 0; k < channels; ++k) d[k] = static_cast<std::uint8_t>(a[k]);
            continue;
        }
        LevelSample(p.Level(planeIndex, L + 1), AtLevel(x, L + 1), AtLevel(y, L + 1), channels, b);
        for (int k = 0; k < channels; ++k) {
            d[k] = static_cast<std::uint8_t>(
                (a[k] * (kAreaLevelSteps - t) + b[k] * t + kAreaLevelSteps / 2) >> 4);
        }
    }
}

}  // namespace dewarping
