// The CPU executor of a render plan (plan/render_plan.h): one pass over the
// output on the band pool, whatever the formats, integer only. The input
// frame is never written, no entry makes the pass read outside it, and
// nothing is allocated per frame.
//
// What is sampled where:
//  - packed to packed (3 or 4 bytes, either channel order): each pixel from
//    its entry by the packed-pixel kernel of its row's rule, red and blue
//    swapped after where the orders differ; byte 3 of a 4-byte output is 255;
//  - grey or the Y of a YUV input to grey, grey to packed: the plane kernel,
//    then the conversion; packed to grey: sampled, then converted;
//  - YUV input, packed output: Y at each pixel's entry; U, V once per 2 x 2
//    block of output pixels at the entry DeriveBlockChroma makes of the
//    block's four luma entries, shared by the block; then YUV -> RGB. A
//    block cut by the frame's right or lower edge repeats its last column or
//    row of entries;
//  - YUV output: Y of each pixel from its entry (sampled Y, converted RGB or
//    grey); each chroma sample from a YUV input's chroma at its block's
//    derived entry, or, from RGB, the chroma of the rounded mean of the
//    block's four sampled pixels (a box filter, no extra sample); grey gives
//    U = V = 128. YUV -> YUV copies samples; NV12 <-> I420 only
//    (de)interleaves chroma.
// A row pair whose rows lie in two regions samples each luma row under its
// own rule and the chroma under the upper row's. The whole frame at its own
// size in the same layout is copied row by row.
//
// "No source" comes out as the output's black because each input plane's
// black is its format's black and the conversions map black to black.
#pragma once

#include "plan/render_plan.h"
#include "remap/band_runner.h"
#include "remap/frame.h"

namespace dewarping {

// Runs `plan` over the frames, which must be what the plan says (format and
// size of each side; the table it names covering the output). Strides of 0
// mean packed rows. Frames that do not fit the plan draw nothing (false).
bool RunPlan(const RenderPlan& plan, const InputImage& in, const OutputImage& out,
             const BandOptions& bands = BandOptions{});

}  // namespace dewarping
