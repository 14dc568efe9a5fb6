// The pyramid, the entries' levels and the re-sampling of area_pyramid.h.
#include "remap/area_pyramid.h"

#include <algorithm>
#include <new>

#include "remap/area_kernels.h"
#include "remap/area_refine_loop.h"
#include "remap/fixed_point.h"
#include "remap/kernel_table.h"
#include "remap/plane_kernels.h"

namespace dewarping {
namespace {

// Averages a frame into successively halved levels and works out how much input each table entry's
// output pixel covers, so that shrunk parts can be sampled from coarser levels. SizeAreaPyramid
// lays out the storage, BuildAreaPyramid fills it from a frame, and AreaRefine re-samples from it,
// in that order. ComputeAreaFootprints needs the table, row rules and input size but no pixels;
// its result feeds AreaRefine. Sizes halve rounding up, 5 to 3, 2, 1. Building uses scratch rows
// inside the pyramid, so one pyramid takes one build at a time.
int Half(int v) { return (v + 1) / 2; }

// Level 1's sums of row i from rows 2i, 2i + 1 of the plane itself.
template <int Bpp>
void SumsFromPlane(const InputFrame& f, int i, int width1, std::uint32_t* out) {
    const std::uint8_t* a = f.pixels + static_cast<std::ptrdiff_t>(2 * i) * f.stride;
    // With an odd height the last row is paired with itself: for 5 rows, i = 2 reads row 4 twice,
    // which keeps four samples in each sum.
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

// Adds unrounded sums rather than the stored bytes, so rounding does not build up from level to
// level. a and b may be the same row. A sum at level l is at most 255 * 4^l, which 32 bits hold
// through level 12.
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

// Works depth first: a row first asks for the two rows it is made of, so a plane needs just two
// rows of sums per level as scratch.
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
        // A sum at level l covers 4^l samples, so the shift divides by that count and round sends
        // halves up: at level 2 a sum of 1000 gives (1000 + 8) >> 4 = 63.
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
    // Same format, size and levels keep the existing buffers, so repeated calls for like frames
    // allocate nothing.
    if (p.format == format && p.width == width && p.height == height && p.levels == levels) {
        return true;
    }
    // The new layout is built apart from p, so running out of memory leaves p as it was.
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
        // Later planes reuse these rows, and one with two bytes per pixel can need more than a
        // 1-byte plane 0: from a width of 5, level 1 has 3 sums in plane 0 but 2 * 2 = 4 in a
        // half-size plane.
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

// p must already be sized for this format and size, since output rows are laid out from p while
// samples are read by the frame's own width. Requesting the top level's rows is enough, as each
// pulls in the rows beneath it.
void BuildAreaPyramid(AreaPyramid& p, const InputImage& in) {
    if (p.levels <= 0) return;
    for (int k = 0; k < p.planeCount; ++k) {
        Builder b{p, in.planes[k], k};
        const PyramidLevel& top = p.plane[k].level[p.levels];
        std::uint32_t* out = p.sums.data() + p.sumRow[p.levels];
        for (int i = 0; i < top.height; ++i) b.Row(p.levels, i, out);
    }
}

namespace {

// floor(sqrt(v)), exactly.
std::uint64_t ISqrt(std::uint64_t v) {
    // Finds the root one binary digit at a time. For v = 10, bit 4 leaves v = 6, r = 4, then bit 1
    // leaves v = 1, r = 3.
    std::uint64_t r = 0;
    for (std::uint64_t bit = std::uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}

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

constexpr std::uint32_t kMaxSide = 0xFFFF;

}  // namespace

std::uint32_t AreaFootprintOf(std::int64_t dxc, std::int64_t dyc, std::int64_t dxr,
                              std::int64_t dyr) {
    // Rounded square roots: floor(sqrt(4 v) + 1) / 2.
    const auto side = [](std::int64_t a, std::int64_t b) {
        const std::uint64_t full = static_cast<std::uint64_t>(a * a + b * b);
        // In 1/32 pixel units 1024 is one pixel squared, so a step of up to one pixel gives 0. A
        // step of 64 gives v = 3072, ISqrt(12288) = 110 and a side of (110 + 1) / 2 = 55.
        const std::uint64_t v = full > 1024 ? full - 1024 : 0;
        return std::min<std::uint64_t>((ISqrt(4 * v) + 1) / 2, kMaxSide);
    };
    // Each side combines the change of one input coordinate along both output directions, so a
    // view turned by 90 degrees gets its width from the row step.
    const std::uint64_t wx = side(dxc, dxr), wy = side(dyc, dyr);
    if (wx <= kAreaMinFootprint && wy <= kAreaMinFootprint) return 0;
    const auto atLeastOne = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, kSubpixelScale));
    };
    // One side is large here; the other, possibly 0, is raised to one pixel. The cap at kMaxSide
    // keeps wx out of the upper half, which holds wy.
    return atLeastOne(wx) | atLeastOne(wy) << 16;
}

bool ComputeAreaFootprints(const RemapTable& table, const RowRules& rules, int inputWidth,
                           int inputHeight, AreaSampling& area) {
    const int W = table.width, H = table.height;
    const std::size_t n = static_cast<std::size_t>(W) * H;
    try {
        area.footprints.assign(n, 0);
    } catch (const std::bad_alloc&) {
        area.current = false;
        return false;
    }
    const std::int32_t* xs = table.xTable.data();
    const std::int32_t* ys = table.yTable.data();
    int deepest = 0;
    bool any = false;
    const auto ok = [&](std::size_t i, SampleRule rule) {
        return Samples(rule, xs[i], ys[i], inputWidth, inputHeight);
    };
    // Of the differences toward the two neighbours along an axis that sample
    // under the rule, the shorter.
    const auto pick = [&](std::size_t i, bool hasA, std::size_t a, bool hasB, std::size_t b,
                          std::int64_t* dx, std::int64_t* dy) {
        *dx = *dy = 0;
        const std::int64_t ax = hasA ? std::int64_t{xs[a]} - xs[i] : 0;
        const std::int64_t ay = hasA ? std::int64_t{ys[a]} - ys[i] : 0;
        const std::int64_t bx = hasB ? std::int64_t{xs[i]} - xs[b] : 0;
        const std::int64_t by = hasB ? std::int64_t{ys[i]} - ys[b] : 0;
        // The shorter step keeps a jump at a seam from passing for shrinking: with x at 100, 164
        // and 9000 the middle entry takes 64, not 8836. With neither neighbour the step stays 0.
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
        const bool upSame = r > 0 && rules.RuleOfRow(r - 1) == rule;
        const bool downSame = r + 1 < H && rules.RuleOfRow(r + 1) == rule;
        for (int c = 0; c < W; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * W + c;
            if (!ok(i, rule)) continue;
            const bool left = c > 0 && ok(i - 1, rule);
            const bool right = c + 1 < W && ok(i + 1, rule);
            // upSame and downSame are tested first, which keeps i - W and i + W inside the table.
            const bool up = upSame && ok(i - W, rule);
            const bool down = downSame && ok(i + W, rule);
            std::int64_t dxc, dyc, dxr, dyr;
            pick(i, right, i + 1, left, i - 1, &dxc, &dyc);
            pick(i, down, i + W, up, i - W, &dxr, &dyr);
            const std::uint32_t f = AreaFootprintOf(dxc, dyc, dxr, dyr);
            if (f == 0) continue;
            area.footprints[i] = f;
            any = true;
            deepest = std::max(deepest, AreaLevelOf(static_cast<int>(f & 0xFFFF), static_cast<int>(f >> 16)));
        }
    }
    area.minifies = any;
    area.maxLevel = deepest;
    // The footprints hold only for these rules and this input size, so both are stored with them.
    area.rules = rules;
    area.inputWidth = inputWidth;
    area.inputHeight = inputHeight;
    area.current = true;
    return true;
}

void AreaRefine(const AreaPyramid& p, int planeIndex, const InputFrame& base, SampleRule rule,
                const std::int32_t* xs, const std::int32_t* ys, const std::uint32_t* footprints,
                bool chroma, std::ptrdiff_t n, int channels, std::uint8_t* dst, int dstBpp) {
    AreaRefineWith(CpuHasAvx2(), p, planeIndex, base, rule, xs, ys, footprints, chroma, n,
                   channels, dst, dstBpp);
}

// Passing avx2 as true requires a CPU that has it, which is not checked here. With false, or in a
// build without the vector code, the plain loop does the work.
void AreaRefineWith(bool avx2, const AreaPyramid& p, int planeIndex, const InputFrame& base,
                    SampleRule rule, const std::int32_t* xs, const std::int32_t* ys,
                    const std::uint32_t* footprints, bool chroma, std::ptrdiff_t n, int channels,
                    std::uint8_t* dst, int dstBpp) {
    if (avx2 && AreaRefineAvx2(p, planeIndex, base, rule, xs, ys, footprints, chroma, n, channels,
                               dst, dstBpp)) {
        return;
    }
    const auto none = [](const InputFrame&, int, int, int, const int*, const int*, const int*,
                         int, std::int32_t*) { return false; };
    area_detail::AreaRefineLoop(none, p, planeIndex, base, rule, xs, ys, footprints, chroma, n,
                                channels, dst, dstBpp);
}

}  // namespace dewarping
