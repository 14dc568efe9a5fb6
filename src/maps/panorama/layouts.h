// Layout steps: cut the output into rectangles, call each rectangle's map
// builder, and mark the table ready once a whole view is built.
#pragma once

#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

// Entry encoding of the overview and panorama maps.
enum class EntryEncoding { kWholePixel, kSubpixel };

// Quality 0 renders with the nearest kernel (whole pixels), any other value
// with the bilinear kernel (1/32 pixel).
inline EntryEncoding EncodingForQuality(int quality) {
    return quality == 0 ? EntryEncoding::kWholePixel : EntryEncoding::kSubpixel;
}

// Ceiling/floor quad, single rectangle, 360+3, 360+8; the wall single rectangle.
bool BuildCompositeLayout(CompositeViewState& state, RemapTable& table, bool stretch, float scale,
                          int viewType, int inputWidth, int effectiveWidth, int inputHeight,
                          int outputWidth, int outputHeight);

// Wall panorama strip over 2 or 3 perspective rectangles.
bool BuildWallComposite(WallCompositeState& state, RemapTable& table, bool stretch, float scale,
                        int viewType, int effectiveWidth, int inputHeight, int outputWidth,
                        int outputHeight);

// kind 1: wall single panorama; kind 2: ceiling/floor double panorama.
bool BuildPanorama(PanoramaState& state, RemapTable& table, bool stretch, float scale, int kind,
                   int inputWidth, int inputHeight, int outputWidth, int outputHeight);

// The whole input frame scaled into rect (nearest, 15-bit fixed-point steps).
bool BuildOverviewMap(const ViewRect& rect, int inputWidth, int inputHeight, RemapTable& table,
                      EntryEncoding encoding);

}  // namespace dewarping
