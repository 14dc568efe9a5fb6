// The render plan: everything the per-frame pass of one configuration does,
// as data. The engine compiles it when it prepares a frame (engine/plan.h);
// an executor (the CPU plan runner, remap/plan_runner.h, or another) reads
// it with the table it names and the frames bound at that moment, and knows
// nothing of views or geometry.
//
// Each output row belongs to one region, which says where its pixels find
// their entries and under which rule the entries are sampled. Entries are
// input positions in the rule's unit (plan/sampling.h); a YUV frame's chroma
// is sampled at its own resolution at positions derived from the luma
// entries of each 2 x 2 block, and formats are converted inside the pass
// (remap/plan_runner.h says how).
#pragma once

#include <cstdint>

#include "color/yuv_rgb.h"
#include "plan/sampling.h"
#include "remap/frame.h"
#include "remap/remap_table.h"

namespace dewarping {

struct AreaPyramid;  // remap/area_pyramid.h

// Where output pixel (c, r) of a region finds its entry.
enum class EntrySource : std::uint8_t {
    // Entry r * W + c of the table (W the output width).
    kTable,
    // The double panorama: table rows r and r + H/2 (H = 2 * halfRows) form
    // one closed strip of 2W positions, column P of row r for P < W and
    // column P - W of row r + H/2 otherwise; output position Q shows strip
    // position (Q - turn) mod 2W, so one table serves every pan.
    kTurnedStrip,
    // The whole frame scaled without a table: input column
    // min(((c + 1) * stepX) >> 15, inW - 1), row min((r * stepY) >> 15, inH - 1).
    kScale,
    // Input pixel (c, r): the whole frame at its own size.
    kIdentity,
};

// How the table's entries are read: its two int32 arrays, or its packed
// words (column | row << 16; remap/packed_table.h), 4 bytes a pixel instead
// of 8, where every rule of the plan can pack for this input.
enum class EntryForm : std::uint8_t { kSplit, kPacked };

struct PlanRegion {
    int firstRow = 0;  // output rows [firstRow, endRow)
    int endRow = 0;
    EntrySource source = EntrySource::kTable;
    SampleRule rule = SampleRule::kNearestMarked;
};

// One side's frame as the plan knows it: no pixels, only what they are.
struct PlanFrame {
    FrameFormat format = FrameFormat::kRgb24;
    int width = 0;
    int height = 0;
    // Each plane's value of "no source" (Y 16 or 0 by range, U and V 128,
    // RGB and grey 0); the output's is what black pixels are written as.
    std::uint8_t black[3] = {0, 0, 0};
};

constexpr int kMaxPlanRegions = 3;

struct RenderPlan {
    PlanFrame input;
    PlanFrame output;
    // The YUV side's conversion (BT.601 full range between RGB and grey;
    // with YUV on both sides samples are copied and these are unused).
    ColorCoeffs coeffs{};

    // The table the kTable and kTurnedStrip regions read, and how.
    const RemapTable* table = nullptr;
    EntryForm form = EntryForm::kSplit;
    int turn = 0;      // kTurnedStrip: 0 .. 2W columns
    int halfRows = 0;  // kTurnedStrip: H / 2
    std::int64_t stepX = 0;  // kScale, 15 fraction bits
    std::int64_t stepY = 0;
    // The whole frame at its own size between two 4-byte buffers copies
    // byte 3 as it is (every other pass writes 255 there).
    bool keepFourthByte = false;

    // Area-correct minification (remap/area_pyramid.h), null when off: the
    // footprint of each table entry (indexed like the table, read like it by
    // the kTable and kTurnedStrip regions; the others are never minified),
    // and the pyramid the executor builds from each frame before the pass.
    const std::uint32_t* areaFootprints = nullptr;
    AreaPyramid* pyramid = nullptr;

    // In order, covering rows [0, output height).
    int regionCount = 0;
    PlanRegion regions[kMaxPlanRegions];
};

}  // namespace dewarping
