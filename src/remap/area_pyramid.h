// Area-correct minification. Where an output pixel's footprint spans more
// than one input pixel, the pass samples a prefiltered input instead of the
// input itself:
//
//  - the pyramid: level l of each input plane holds the rounded means of its
//    2^l x 2^l blocks, level l + 1 made from the unrounded sums of level l's
//    2 x 2 blocks (an odd last column or row of a level counting twice):
//    level-l sample = (sum + 2^(2l - 1)) >> 2l, channel by channel. It is
//    built from each frame before the pass, into buffers sized when the plan
//    is compiled (no allocation per frame);
//  - the level of each table entry, in 1/16 octave: q = round(16 log2 s) - a
//    small bias (kAreaLevelBias), at least 0, where s is the length, in
//    input pixels, of the longer of the map's two derivative vectors at the
//    entry (finite differences with the neighbouring entries of its row and
//    column that sample under the rule; of each pair of differences the
//    shorter, so that a cell's edge does not count). Entries a rule refuses
//    or reads as no source keep level 0. Computed when the table changes;
//  - sampling: an entry of level q = 16 L + t reads level L (the rule's own
//    sample when L = 0) and level L + 1 bilinearly and blends them as
//    (a (16 - t) + b t + 8) >> 4. In level l an entry X (1/32 input pixel)
//    lies at ((X + 16) >> l) - 16: the pixel centres of level l sit at
//    input positions 2^l (i + 1/2) - 1/2. Neighbours clamp to the level's
//    edge; nothing is read outside it.
//
// A YUV input's chroma is sampled at its own resolution, one octave below the
// luma: a block's chroma level is its upper-left luma entry's less 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/sampling.h"
#include "remap/frame.h"
#include "remap/remap_table.h"

namespace dewarping {

constexpr int kMaxAreaLevels = 8;
constexpr int kAreaLevelSteps = 16;  // q units per octave
// Subtracted from 16 log2 s: a footprint somewhat larger than a pixel still
// reads the input itself (the rule's own filter already averages about a
// pixel).
constexpr int kAreaLevelBias = 0;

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
    std::vector<std::uint8_t> levels;  // one per table entry, q
    bool current = false;              // made from the entries as they are now
    RowRules rules;                    // the rules they were made under
    int inputWidth = 0;
    int inputHeight = 0;
    int maxLevel = 0;  // the largest q / 16, rounded up: the levels the pass reads
    AreaPyramid pyramid;
};

// Sizes the pyramid for `levels` levels of a frame of this format and size
// (levels clamped to kMaxAreaLevels and to the sizes: a level of at least
// 1 x 1). Allocates only when the sizes change. False when memory runs out.
bool SizeAreaPyramid(AreaPyramid& p, FrameFormat format, int width, int height, int levels);

// Builds every level from the frame (which must be of the format and size
// the pyramid was sized for), on the calling thread.
void BuildAreaPyramid(AreaPyramid& p, const InputImage& in);

// The levels of the table's entries for an input of this size, rows read
// under `rules`; sets maxLevel and current. False when memory runs out.
bool ComputeAreaLevels(const RemapTable& table, const RowRules& rules, int inputWidth,
                       int inputHeight, AreaSampling& area);

// The level of one entry with these derivative vectors (1/32 pixel per
// output pixel): exposed for tests.
int AreaLevelOf(std::int64_t dxc, std::int64_t dyc, std::int64_t dxr, std::int64_t dyr);

// Re-samples the minified entries of a run: dst holds n samples of `channels`
// channels, dstBpp bytes apart, sampled by the rule from the plane itself
// (level 0, `base`); the entries of level q > 0 are replaced by the blend of
// the pyramid's levels. chroma: the entries are a chroma plane's derived
// ones, levels[2 i] the level of block i's upper-left luma entry, and the
// plane's rule is `rule` (entries it reads as black are left).
void AreaRefine(const AreaPyramid& p, int planeIndex, const InputFrame& base, SampleRule rule,
                const std::int32_t* xs, const std::int32_t* ys, const std::uint8_t* levels,
                bool chroma, std::ptrdiff_t n, int channels, std::uint8_t* dst, int dstBpp);

}  // namespace dewarping
