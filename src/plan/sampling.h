// How the library samples, in one vocabulary: the layouts name a filter, the
// builders write table entries in that filter's unit, the plan gives each
// region of output rows a rule, and the kernels (and the packing of a table)
// apply the rule to each entry.
#pragma once

#include <cstdint>

namespace dewarping {

// What a view is sampled with. The host's quality picks it: 0 nearest, any
// other value bilinear.
enum class Filter : std::uint8_t { kNearest, kBilinear };

constexpr Filter FilterForQuality(int quality) {
    return quality == 0 ? Filter::kNearest : Filter::kBilinear;
}

// The unit of a table entry: whole input pixels, or 1/32 pixel (integer part
// entry >> 5, a floor, fraction entry & 31; remap/fixed_point.h).
enum class EntryUnit : std::uint8_t { kWholePixel, kSubpixel };

constexpr EntryUnit UnitOf(Filter f) {
    return f == Filter::kNearest ? EntryUnit::kWholePixel : EntryUnit::kSubpixel;
}

// How one entry is read. "Black" is the plane's black value; pixel (0, 0)
// below means the input's corner pixel.
enum class SampleRule : std::uint8_t {
    // Whole pixels; the pair (0, 0) marks "no source" and, like any entry
    // outside the frame, gives black (composite cells, double panorama).
    kNearestMarked,
    // Whole pixels taken as they are: (0, 0) is a real sample, black only
    // outside the frame (wall panorama).
    kNearestRaw,
    // 1/32 pixel; neighbours outside the frame clamp to its edge and input
    // pixel (0, 0) reads as black (composite cells, double panorama).
    kBilinearClamped,
    // 1/32 pixel sampled only inside the inset window of integer parts
    // 1 .. size - 3, black elsewhere (wall panorama and its strip).
    kBilinearInset,
    // 1/32 pixel; a negative coordinate is black, any other blends its
    // neighbours clamped to the edge, (0, 0) a real sample: the chroma
    // planes under the wall views' rules (entries derived, never in a table).
    kBilinearEdge,
};

constexpr int kSampleRuleCount = 5;

constexpr Filter FilterOf(SampleRule r) {
    return r == SampleRule::kNearestMarked || r == SampleRule::kNearestRaw ? Filter::kNearest
                                                                           : Filter::kBilinear;
}

// The three kinds of table rows the views have, each read under its own rule
// per filter.
enum class RowStyle : std::uint8_t {
    kCells,     // composite cells and the double panorama: (0, 0) is no source
    kStrip,     // the panorama strip on top of a wall composite
    kPanorama,  // the wall single panorama: raw entries, range-tested
};

constexpr SampleRule RuleFor(RowStyle style, Filter f) {
    switch (style) {
        case RowStyle::kCells:
            return f == Filter::kNearest ? SampleRule::kNearestMarked
                                         : SampleRule::kBilinearClamped;
        case RowStyle::kStrip:
            // The strip's nearest entries are range-tested by the cells'
            // rule (which blacks out (0, 0) as well); its bilinear ones need
            // the panorama's narrower window.
            return f == Filter::kNearest ? SampleRule::kNearestMarked : SampleRule::kBilinearInset;
        case RowStyle::kPanorama:
            break;
    }
    return f == Filter::kNearest ? SampleRule::kNearestRaw : SampleRule::kBilinearInset;
}

// The rule a YUV input's chroma is sampled under at the entries derived
// from a block of luma entries read under `luma`.
constexpr SampleRule ChromaRuleOf(SampleRule luma) {
    return luma == SampleRule::kBilinearClamped ? SampleRule::kBilinearClamped
           : luma == SampleRule::kBilinearInset ? SampleRule::kBilinearEdge
                                                : SampleRule::kNearestRaw;
}

}  // namespace dewarping
