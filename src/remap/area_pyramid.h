// Area-correct minification. Where an output pixel's footprint spans more
// than a pixel of the input, the pass replaces the rule's sample by the mean
// of the input over that footprint, taken from a prefiltered input where the
// footprint is large:
//
//  - the footprint of each table entry: a rectangle centred on the entry,
//    wx = sqrt(|(dx/dc, dx/dr)|^2 - 1) wide and wy = sqrt(|(dy/dc, dy/dr)|^2
//    - 1) high, in 1/32 input pixel (rounded integer square roots; the 1, a
//    pixel squared, because each input pixel is itself a mean over a pixel:
//    the two boxes together then spread as far as the map's own footprint,
//    measured best against a ray-cast truth), from finite differences with the
//    neighbouring entries of its row and column that sample under the rule
//    (of each pair the shorter, so that a cell's edge does not count): of an
//    axis-aligned scaling its own rectangle, of a rotated square a square of
//    the same area (each less the pixel). Entries whose footprint is at most
//    kAreaMinFootprint on both sides, or that the rule refuses or reads as
//    no source, keep the rule's sample (footprint 0). Computed when the table
//    changes, one 32-bit word an entry: wx | wy << 16;
//  - the pyramid: level l of each input plane holds the rounded means of its
//    2^l x 2^l blocks, level l + 1 made from the unrounded sums of level l's
//    2 x 2 blocks (an odd last column or row of a level counting twice):
//    level-l sample = (sum + 2^(2l - 1)) >> 2l, channel by channel. It is
//    built from each frame before the pass, into buffers sized when the plan
//    is compiled (no allocation per frame), up to the deepest level any
//    footprint reads;
//  - the mean: a footprint reads the shallowest level l (0 the plane itself)
//    on which it spans at most kAreaMaxSpan level pixels on either side. In
//    level l the entry X (1/32 input pixel) lies at C = ((X + 16) >> l) - 16
//    (level l's pixel centres sit at input positions 2^l (i + 1/2) - 1/2),
//    the footprint is W = max(wx >> l, 32) wide; it covers [C - W / 2, C -
//    W / 2 + W) (a floor), level pixel k covers [32 k - 16, 32 k + 16), and
//    each pixel weighs its overlap (pixels beyond the level's edge read the
//    edge pixel). The sample is (sum of weight_x weight_y value + T / 2) / T,
//    T = Wx Wy: the mean of the piecewise-constant level over the rectangle,
//    rounded half up.
//
// A YUV input's chroma is sampled at its own resolution: a block's chroma
// footprint is its upper-left luma entry's halved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/sampling.h"
#include "remap/frame.h"
#include "remap/remap_table.h"

namespace dewarping {

constexpr int kMaxAreaLevels = 8;
// Footprints up to this size (1/32 pixel) on both sides keep the rule's sample.
constexpr int kAreaMinFootprint = 40;
// A footprint spans at most this many pixels (1/32) of the level it reads.
constexpr int kAreaMaxSpan = 8 * 32;

struct PyramidLevel {
    int width = 0;
    int height = 0;
    std::size_t offset = 0;  // into AreaPyramid::pixels
    std::ptrdiff_t stride = 0;
};

struct PyramidPlane {
    int bytesPerPixel = 0;
    PyramidLevel level[kMaxAreaLevels + 1];  // [1 .. levels]; [0] unused
};

struct AreaPyramid {
    int planeCount = 0;
    int levels = 0;  // levels 1 .. levels are built
    int width = 0;   // the input's luma size it was sized for
    int height = 0;
    FrameFormat format = FrameFormat::kRgb24;
    PyramidPlane plane[3];
    std::vector<std::uint8_t> pixels;
    // Two rows of unrounded sums per level, for the build.
    std::vector<std::uint32_t> sums;
    std::size_t sumRow[kMaxAreaLevels + 1] = {};  // offset of level l's two rows

    InputFrame Level(int planeIndex, int l) const {
        const PyramidPlane& p = plane[planeIndex];
        const PyramidLevel& v = p.level[l];
        InputFrame f;
        f.pixels = pixels.data() + v.offset;
        f.width = v.width;
        f.height = v.height;
        f.bytesPerPixel = p.bytesPerPixel;
        f.stride = v.stride;
        return f;
    }
};

// What the engine keeps for area sampling beside its table.
struct AreaSampling {
    std::vector<std::uint32_t> footprints;  // one per table entry
    bool current = false;                   // made from the entries as they are now
    RowRules rules;                         // the rules they were made under
    int inputWidth = 0;
    int inputHeight = 0;
    bool minifies = false;  // some entry has a footprint
    int maxLevel = 0;       // the deepest level a footprint reads
    AreaPyramid pyramid;
};

// The level a footprint of wx x wy (1/32 pixel) reads.
inline int AreaLevelOf(int wx, int wy) {
    const int most = wx > wy ? wx : wy;
    int l = 0;
    while (l < kMaxAreaLevels && (most >> l) > kAreaMaxSpan) ++l;
    return l;
}

// Sizes the pyramid for `levels` levels of a frame of this format and size
// (levels clamped to kMaxAreaLevels and to the sizes: a level of at least
// 1 x 1). Allocates only when the sizes change. False when memory runs out.
bool SizeAreaPyramid(AreaPyramid& p, FrameFormat format, int width, int height, int levels);

// Builds every level from the frame (which must be of the format and size
// the pyramid was sized for), on the calling thread.
void BuildAreaPyramid(AreaPyramid& p, const InputImage& in);

// The footprints of the table's entries for an input of this size, rows read
// under `rules`; sets minifies, maxLevel and current. False when memory runs
// out.
bool ComputeAreaFootprints(const RemapTable& table, const RowRules& rules, int inputWidth,
                           int inputHeight, AreaSampling& area);

// The footprint word of an entry with these derivative vectors (1/32 pixel
// per output pixel), 0 for none: exposed for tests.
std::uint32_t AreaFootprintOf(std::int64_t dxc, std::int64_t dyc, std::int64_t dxr,
                              std::int64_t dyr);

// Replaces the samples of the minified entries of a run by their footprints'
// means: dst holds n samples of `channels` channels, dstBpp bytes apart,
// sampled by the rule from `base` (the plane itself, level 0 of plane
// planeIndex). chroma: the entries are a chroma plane's derived ones,
// footprints[2 i] the footprint of block i's upper-left luma entry, and the
// plane's rule is `rule` (blocks it reads as black are left).
void AreaRefine(const AreaPyramid& p, int planeIndex, const InputFrame& base, SampleRule rule,
                const std::int32_t* xs, const std::int32_t* ys, const std::uint32_t* footprints,
                bool chroma, std::ptrdiff_t n, int channels, std::uint8_t* dst, int dstBpp);
// The same with the AVX2 sums allowed or not (AreaRefine allows them where
// the processor has AVX2): the same bytes either way.
void AreaRefineWith(bool avx2, const AreaPyramid& p, int planeIndex, const InputFrame& base,
                    SampleRule rule, const std::int32_t* xs, const std::int32_t* ys,
                    const std::uint32_t* footprints, bool chroma, std::ptrdiff_t n, int channels,
                    std::uint8_t* dst, int dstBpp);

}  // namespace dewarping
