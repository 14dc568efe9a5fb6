// How the library samples, in one vocabulary: the layouts name a filter, the
// builders write table entries in that filter's unit, the plan gives each
// region of output rows a rule, and the kernels (and the packing of a table)
// apply the rule to each entry.
#pragma once

#include <cstdint>

namespace dewarping {

// What a view is sampled with. The host's quality picks it: 0 nearest, any
// other value bilinear; SetResampling() may choose any of the three instead.
enum class Filter : std::uint8_t { kNearest, kBilinear, kBicubic };

constexpr Filter FilterForQuality(int quality) {
    return quality == 0 ? Filter::kNearest : Filter::kBilinear;
}

// The host's choice beside the quality (CDewarping::eResampling, same
// values): 0 follows the quality, 1 nearest, 2 bilinear, 3 bicubic.
constexpr int kResamplingChoices = 4;
constexpr Filter FilterFor(int quality, int resampling) {
    return resampling == 1   ? Filter::kNearest
           : resampling == 2 ? Filter::kBilinear
           : resampling == 3 ? Filter::kBicubic
                             : FilterForQuality(quality);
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
    // The bicubic twins of the three bilinear rules (Catmull-Rom over the
    // 4 x 4 pixels xi - 1 .. xi + 2, yi - 1 .. yi + 2; remap/bicubic_kernels.h
    // gives the weights and the rounding), with the same edges:
    //  - clamped: each of the 16 taps clamps to the edge, and a tap at pixel
    //    (0, 0) reads black, so the no-source pair (whose weights are 0, 1, 0,
    //    0 either way) stays exactly black and nothing reads outside the frame;
    kBicubicClamped,
    //  - inset: sampled only inside the inset window of integer parts
    //    1 .. size - 3, black elsewhere; all 16 taps then lie inside the frame;
    kBicubicInset,
    //  - edge (chroma only, under the inset rule's luma): a negative
    //    coordinate is black, any other samples its taps clamped to the edge.
    kBicubicEdge,
};

// The rules the vector files of before the bicubic ones fill (the first
// five); the bicubic rules have their own kernel files.
constexpr int kBilinearEraRuleCount = 5;
constexpr int kSampleRuleCount = 8;

constexpr bool IsBicubic(SampleRule r) {
    return r == SampleRule::kBicubicClamped || r == SampleRule::kBicubicInset ||
           r == SampleRule::kBicubicEdge;
}

constexpr Filter FilterOf(SampleRule r) {
    return r == SampleRule::kNearestMarked || r == SampleRule::kNearestRaw ? Filter::kNearest
           : IsBicubic(r)                                                  ? Filter::kBicubic
                                                                           : Filter::kBilinear;
}

// The bilinear rule with the same edges and entry checks as a rule (itself
// for the nearest and bilinear ones): what the block chroma derivation and
// the table packing know a bicubic rule's entries by.
constexpr SampleRule BilinearTwinOf(SampleRule r) {
    return r == SampleRule::kBicubicClamped ? SampleRule::kBilinearClamped
           : r == SampleRule::kBicubicInset ? SampleRule::kBilinearInset
           : r == SampleRule::kBicubicEdge  ? SampleRule::kBilinearEdge
                                            : r;
}

// The three kinds of table rows the views have, each read under its own rule
// per filter.
enum class RowStyle : std::uint8_t {
    kCells,     // composite cells and the double panorama: (0, 0) is no source
    kStrip,     // the panorama strip on top of a wall composite
    kPanorama,  // the wall single panorama: raw entries, range-tested
};

constexpr SampleRule RuleFor(RowStyle style, Filter f) {
    if (f == Filter::kBicubic) {
        return style == RowStyle::kCells ? SampleRule::kBicubicClamped : SampleRule::kBicubicInset;
    }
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
    return luma == SampleRule::kBicubicClamped   ? SampleRule::kBicubicClamped
           : luma == SampleRule::kBicubicInset   ? SampleRule::kBicubicEdge
           : luma == SampleRule::kBilinearClamped ? SampleRule::kBilinearClamped
           : luma == SampleRule::kBilinearInset ? SampleRule::kBilinearEdge
                                                : SampleRule::kNearestRaw;
}

}  // namespace dewarping
