// The per-frame passes: each applies the engine's RemapTable (or, for the
// whole-circle view, no table) to the host's frames. Integer only; the input
// frame is never written, and no table entry makes a pass read outside it.
#pragma once

#include "color/yuv_rgb.h"
#include "plan/sampling.h"
#include "remap/band_runner.h"
#include "remap/frame.h"
#include "remap/remap_table.h"

namespace dewarping {

// Composite views (quad, 3rect, 8rect, single rectangle): whole-pixel entries
// for kNearest, 1/32-pixel entries for kBilinear; (0, 0) renders black.
void RemapComposite(Filter sampling, const InputFrame& in, const OutputFrame& out,
                    const RemapTable& table);

// Wall composites: output rows [0, stripRows) hold the raw-coordinate panorama
// strip (range-tested, black outside the frame); the rows below are composite.
void RemapWallComposite(Filter sampling, int stripRows, const InputFrame& in,
                        const OutputFrame& out, const RemapTable& table);

// VIEW_360 at a size other than the input's: nearest scaling, no table.
void ScaleWholeCircle(const InputFrame& in, const OutputFrame& out);

// Double panorama turned by rotation (radians) at render time.
void RemapDoublePanorama(Filter sampling, double rotation, const InputFrame& in,
                         const OutputFrame& out, const RemapTable& table);

// The row an odd height leaves below the double panorama's two strips, drawn
// from its table row (no-source, so black) rather than left as it was.
void RemapDoublePanoramaLeftoverRow(Filter sampling, const InputFrame& in, const OutputFrame& out,
                                    const RemapTable& table);

// Wall single panorama: raw entries, range-tested, black outside the frame.
void RemapWallPanorama(Filter sampling, const InputFrame& in, const OutputFrame& out,
                       const RemapTable& table);

// The same passes with the band runner's knobs (tests pick processor counts).
void RemapComposite(Filter sampling, const InputFrame& in, const OutputFrame& out,
                    const RemapTable& table, const BandOptions& bands);
void RemapWallComposite(Filter sampling, int stripRows, const InputFrame& in,
                        const OutputFrame& out, const RemapTable& table, const BandOptions& bands);
void RemapDoublePanorama(Filter sampling, double rotation, const InputFrame& in,
                         const OutputFrame& out, const RemapTable& table, const BandOptions& bands);
void RemapWallPanorama(Filter sampling, const InputFrame& in, const OutputFrame& out,
                       const RemapTable& table, const BandOptions& bands);

// The sampling rule each pass applies to each table row, for packing the
// table the way the pass will read it (remap/packed_table.h).
RowRules CompositeKinds(Filter sampling);
RowRules WallCompositeKinds(Filter sampling, int stripRows);
RowRules DoublePanoramaKinds(Filter sampling);
RowRules WallPanoramaKinds(Filter sampling);

// Columns the double panorama moves along its closed strip of 2 * width
// positions for a rotation in radians: 0 .. 2 * width.
int DoublePanoramaShift(double rotation, int width);

// VIEW_360 at equal sizes: copy, converting between 3 and 4 bytes per pixel.
void PassthroughCopy(const InputFrame& in, const OutputFrame& out);

// The same passes over frames of any format (remap/frame.h), converting
// inside the pass (format_passes.cpp): the chroma of a YUV frame is sampled
// at its own resolution, at positions derived from the luma table. Packed
// pairs with the same channel order run the plane passes above, byte for
// byte. coeffs are those of the YUV side (either side's when both are YUV:
// YUV -> YUV copies samples and ignores them; BT.601 full range between RGB
// and grey). Each plane's black must be its format's (Y: coeffs.yOffset).
// Frames that do not fit their format, or YUV frames of odd size, are not
// drawn.
void RemapComposite(Filter sampling, const InputImage& in, const OutputImage& out,
                    const ColorCoeffs& coeffs, const RemapTable& table,
                    const BandOptions& bands = BandOptions{});
void RemapWallComposite(Filter sampling, int stripRows, const InputImage& in,
                        const OutputImage& out, const ColorCoeffs& coeffs, const RemapTable& table,
                        const BandOptions& bands = BandOptions{});
void RemapDoublePanorama(Filter sampling, double rotation, const InputImage& in,
                         const OutputImage& out, const ColorCoeffs& coeffs, const RemapTable& table,
                         const BandOptions& bands = BandOptions{});
void RemapWallPanorama(Filter sampling, const InputImage& in, const OutputImage& out,
                       const ColorCoeffs& coeffs, const RemapTable& table,
                       const BandOptions& bands = BandOptions{});
// VIEW_360: nearest scaling at another size, a converted copy at the same.
void ScaleWholeCircle(const InputImage& in, const OutputImage& out, const ColorCoeffs& coeffs,
                      const BandOptions& bands = BandOptions{});
void PassthroughCopy(const InputImage& in, const OutputImage& out, const ColorCoeffs& coeffs,
                     const BandOptions& bands = BandOptions{});
void RemapDoublePanoramaLeftoverRow(Filter sampling, const InputImage& in, const OutputImage& out,
                                    const ColorCoeffs& coeffs, const RemapTable& table);

}  // namespace dewarping
