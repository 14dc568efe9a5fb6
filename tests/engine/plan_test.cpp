// The render plan as data, and geometry without frames: an object given
// only sizes and formats builds the same tables and the same plan as one
// given the host's frames, and the plan says, region by region, what the
// pass does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "engine/plan.h"
#include "support/engine_access.h"

namespace {

using dewarping::EntryForm;
using dewarping::EntrySource;
using dewarping::FrameFormat;
using dewarping::RenderPlan;
using dewarping::SampleRule;
using dewarping_test::EngineOf;

// A frame of a format with its planes in one buffer (planes null: a shape).
struct HostFrame {
    // The planes of frame point into this vector, so a copied HostFrame would still point at the
    // bytes of the one it was copied from.
    std::vector<std::uint8_t> bytes;
    tagFrame frame{};

    // The matrix and range are filled in for RGB formats too, so framed and shaped descriptions
    // differ in nothing but planes and strides.
    HostFrame(int format, int w, int h, bool withPlanes) {
        frame.format = static_cast<ePixelFormat>(format);
        frame.width = w;
        frame.height = h;
        frame.matrix = COLOR_MATRIX_BT601;
        frame.range = COLOR_RANGE_LIMITED;
        // Leaving here keeps bytes empty, the plane pointers null and the strides 0, as frame was
        // value-initialized. That is the shape form, with format and size alone.
        if (!withPlanes) return;
        const bool nv12 = format == PIXEL_FORMAT_NV12;
        // For NV12 this is the luma plane's one byte a pixel; the chroma plane is added through
        // the factor 2 in the next statement.
        const int bpp = format == PIXEL_FORMAT_RGBA ? 4 : nv12 ? 1 : 3;
        // NV12 gets twice the luma size although its chroma needs half of it: 800 x 600 allocates
        // 960,000 bytes and uses 720,000. The rest stays at the fill value of 77.
        bytes.assign(static_cast<std::size_t>(w) * h * bpp * (nv12 ? 2 : 1), 77);
        frame.planes[0] = bytes.data();
        frame.strides[0] = w * bpp;
        if (nv12) {
            // Chroma starts right after the luma rows, at byte 1,228,800 for 1280 x 960. Its
            // interleaved pairs cover half the width at two bytes each, so the stride is again w.
            frame.planes[1] = bytes.data() + static_cast<std::size_t>(w) * h;
            frame.strides[1] = w;
        }
    }
};

// The tables below fill this by position in braces, so reordering the fields would silently change
// their meaning where the types agree. Formats are held as int and cast to ePixelFormat in
// HostFrame.
struct Config {
    ePosition position;
    eView view;
    int quality;
    int inFormat, inW, inH;
    int outFormat, outW, outH;
};

// Applies the position, view and quality but not the sizes or formats, which the caller gives
// afterwards as frames or as shapes. It returns void because the ASSERT macros need that; a failed
// one leaves this function but not the calling test.
void Configure(CDewarping& dw, const Config& c) {
    dw.Initialize();
    ASSERT_EQ(dw.SetCameraPosition(c.position), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewQuality(c.quality), RESULT_SUCCESS);
}

// The rows mix quality 0 and 1, the three mounting positions and RGB and NV12 on both sides. Among
// them are an odd output (641 x 361), an input wider than 2047 pixels at quality 1, and a 4:3
// input shown in a square output.
const Config kConfigs[] = {
    {POSITION_CEILING, VIEW_QUAD, 1, PIXEL_FORMAT_NV12, 1280, 960, PIXEL_FORMAT_RGBA, 640, 480},
    {POSITION_CEILING, VIEW_360_3RECT, 0, PIXEL_FORMAT_RGB24, 1024, 768, PIXEL_FORMAT_NV12, 800,
     600},
    {POSITION_FLOOR, VIEW_DOUBLE_PANORAMA, 1, PIXEL_FORMAT_RGB24, 1280, 960, PIXEL_FORMAT_RGB24,
     641, 361},
    {POSITION_WALL, VIEW_PANORAMA_2RECT, 1, PIXEL_FORMAT_NV12, 2560, 1920, PIXEL_FORMAT_RGBA, 960,
     540},
    {POSITION_WALL, VIEW_SINGLE_PANORAMA, 0, PIXEL_FORMAT_RGB24, 640, 480, PIXEL_FORMAT_RGB24, 320,
     240},
    {POSITION_CEILING, VIEW_360, 0, PIXEL_FORMAT_RGB24, 640, 480, PIXEL_FORMAT_RGBA, 480, 480},
};

TEST(GeometryWithoutFrames, SameTablesAndPlanAsWithFrames) {
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " " << c.inW << "x" << c.inH
                                        << " -> " << c.outW << "x" << c.outH);
        CDewarping framed, shaped;
        Configure(framed, c);
        Configure(shaped, c);
        // Both frames are declared outside the drawing steps because the shaped object draws from
        // the same input later and its result is compared with this output.
        HostFrame in(c.inFormat, c.inW, c.inH, true), out(c.outFormat, c.outW, c.outH, true);
        ASSERT_EQ(framed.SetInputFrame(&in.frame), RESULT_SUCCESS);
        ASSERT_EQ(framed.SetOutputFrame(&out.frame), RESULT_SUCCESS);
        ASSERT_EQ(framed.Update(), RESULT_SUCCESS);

        dewarping::DewarpEngine& e = *EngineOf(shaped);
        const HostFrame inShape(c.inFormat, c.inW, c.inH, false);
        const HostFrame outShape(c.outFormat, c.outW, c.outH, false);
        ASSERT_EQ(dewarping::SetInputShape(e, inShape.frame), RESULT_SUCCESS);
        ASSERT_EQ(dewarping::SetOutputShape(e, outShape.frame), RESULT_SUCCESS);
        const RenderPlan* plan = nullptr;
        ASSERT_EQ(dewarping::PreparePlan(e, &plan), RESULT_SUCCESS);
        // PreparePlan hands out the engine's own plan, not a copy: there is nothing to free, and
        // what it points at belongs to e.
        ASSERT_EQ(plan, &e.plan);

        const dewarping::DewarpEngine& f = *EngineOf(framed);
        EXPECT_EQ(e.remap.xTable, f.remap.xTable);
        EXPECT_EQ(e.remap.yTable, f.remap.yTable);
        // The packed entries are a second form of the table, so they are compared separately from
        // the x and y tables.
        EXPECT_EQ(e.remap.packed.words, f.remap.packed.words);
        const RenderPlan& a = f.plan;
        const RenderPlan& b = *plan;
        EXPECT_EQ(a.input.format, b.input.format);
        EXPECT_EQ(a.output.format, b.output.format);
        EXPECT_EQ(a.form, b.form);
        EXPECT_EQ(a.turn, b.turn);
        EXPECT_EQ(a.stepX, b.stepX);
        // Has to stop the test on a mismatch, since the loop indexes both region lists with one
        // count.
        ASSERT_EQ(a.regionCount, b.regionCount);
        for (int k = 0; k < a.regionCount; ++k) {
            EXPECT_EQ(a.regions[k].firstRow, b.regions[k].firstRow);
            EXPECT_EQ(a.regions[k].endRow, b.regions[k].endRow);
            EXPECT_EQ(a.regions[k].source, b.regions[k].source);
            EXPECT_EQ(a.regions[k].rule, b.regions[k].rule);
        }
        // Nothing to draw from: Update refuses and writes nothing.
        EXPECT_EQ(shaped.Update(), RESULT_NULL_POINTER);
        // A real frame later draws as the framed object does.
        HostFrame out2(c.outFormat, c.outW, c.outH, true);
        ASSERT_EQ(shaped.SetInputFrame(&in.frame), RESULT_SUCCESS);
        ASSERT_EQ(shaped.SetOutputFrame(&out2.frame), RESULT_SUCCESS);
        ASSERT_EQ(shaped.Update(), RESULT_SUCCESS);
        // Whole buffers are compared. Both started filled with 77, so bytes the pass leaves alone
        // match as well, such as the last quarter of an NV12 buffer.
        EXPECT_EQ(out2.bytes, out.bytes);
    }
}

TEST(GeometryWithoutFrames, ShapesAreCheckedAsFramesAre) {
    CDewarping dw;
    dw.Initialize();
    dewarping::DewarpEngine& e = *EngineOf(dw);
    // NV12 keeps one chroma pair for two pixels across, which an odd width of 641 cannot divide
    // into.
    HostFrame odd(PIXEL_FORMAT_NV12, 641, 480, false);
    EXPECT_EQ(dewarping::SetInputShape(e, odd.frame), RESULT_INVALID_IMAGE_RANGE);
    HostFrame tiny(PIXEL_FORMAT_RGB24, 8, 8, false);
    EXPECT_EQ(dewarping::SetOutputShape(e, tiny.frame), RESULT_INVALID_IMAGE_RANGE);
    HostFrame bad(PIXEL_FORMAT_RGB24, 640, 480, false);
    // The size is one that other cases accept, so the format is the sole reason for the refusal.
    bad.frame.format = static_cast<ePixelFormat>(99);
    EXPECT_EQ(dewarping::SetInputShape(e, bad.frame), RESULT_INVALID_COLOR_FORMAT);
    EXPECT_EQ(dewarping::PreparePlan(e, nullptr), RESULT_INVALID_INPUT);
}

// The expected plan for one configuration. The regions are listed from the top row down, and the
// length of the vector is the expected region count.
struct PlanCase {
    Config config;
    EntryForm form;
    std::vector<dewarping::PlanRegion> regions;
};

// What each view family's pass does, row by row.
TEST(RenderPlan, RegionsOfEachFamily) {
    using R = dewarping::PlanRegion;
    // Rows are half-open: a region starts at the endRow of the one before it, and the last ends at
    // the output height. For 481 rows the strip takes 481 / 2 = 240 and the cells take 240 to 480.
    // For 361 rows the two strips take 180 each, leaving row 360 to the table. Quality 0 gives
    // nearest sampling and quality 1 bilinear, except in VIEW_360, which is nearest here even at
    // quality 1.
    const PlanCase cases[] = {
        {{POSITION_CEILING, VIEW_QUAD, 1, PIXEL_FORMAT_RGB24, 1280, 960, PIXEL_FORMAT_RGBA, 640,
          480},
         EntryForm::kPacked,
         {R{0, 480, EntrySource::kTable, SampleRule::kBilinearClamped}}},
        // Bilinear entries of an input wider than 2047 pixels do not pack.
        {{POSITION_CEILING, VIEW_QUAD, 1, PIXEL_FORMAT_RGB24, 2560, 1920, PIXEL_FORMAT_RGBA, 640,
          480},
         EntryForm::kSplit,
         {R{0, 480, EntrySource::kTable, SampleRule::kBilinearClamped}}},
        {{POSITION_CEILING, VIEW_QUAD, 0, PIXEL_FORMAT_RGB24, 2560, 1920, PIXEL_FORMAT_RGBA, 640,
          480},
         EntryForm::kPacked,
         {R{0, 480, EntrySource::kTable, SampleRule::kNearestMarked}}},
        // The strip is the top half; the odd row goes to the cells.
        // A YUV input is read through the entries (the plane kernels').
        {{POSITION_WALL, VIEW_PANORAMA_2RECT, 1, PIXEL_FORMAT_NV12, 1280, 960, PIXEL_FORMAT_RGBA,
          640, 481},
         EntryForm::kSplit,
         {R{0, 240, EntrySource::kTable, SampleRule::kBilinearInset},
          R{240, 481, EntrySource::kTable, SampleRule::kBilinearClamped}}},
        {{POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 0, PIXEL_FORMAT_RGB24, 1280, 960,
          PIXEL_FORMAT_RGB24, 640, 361},
         EntryForm::kPacked,
         {R{0, 360, EntrySource::kTurnedStrip, SampleRule::kNearestMarked},
          R{360, 361, EntrySource::kTable, SampleRule::kNearestMarked}}},
        {{POSITION_WALL, VIEW_SINGLE_PANORAMA, 1, PIXEL_FORMAT_RGB24, 1280, 960,
          PIXEL_FORMAT_RGB24, 640, 360},
         EntryForm::kPacked,
         {R{0, 360, EntrySource::kTable, SampleRule::kBilinearInset}}},
        {{POSITION_CEILING, VIEW_360, 1, PIXEL_FORMAT_RGB24, 640, 480, PIXEL_FORMAT_RGB24, 640,
          480},
         EntryForm::kSplit,
         {R{0, 480, EntrySource::kIdentity, SampleRule::kNearestRaw}}},
        {{POSITION_CEILING, VIEW_360, 1, PIXEL_FORMAT_RGB24, 640, 480, PIXEL_FORMAT_RGB24, 320,
          240},
         EntryForm::kSplit,
         {R{0, 240, EntrySource::kScale, SampleRule::kNearestRaw}}},
        // Aspects that differ: the frame fitted into the output by a table.
        {{POSITION_CEILING, VIEW_360, 1, PIXEL_FORMAT_RGB24, 640, 480, PIXEL_FORMAT_RGB24, 480,
          480},
         EntryForm::kPacked,
         {R{0, 480, EntrySource::kTable, SampleRule::kNearestMarked}}},
    };
    for (const PlanCase& pc : cases) {
        const Config& c = pc.config;
        SCOPED_TRACE(testing::Message() << "view " << c.view << " quality " << c.quality << " "
                                        << c.inW << "x" << c.inH << " -> " << c.outW << "x"
                                        << c.outH);
        // A new object for each case, so no table or plan from the case before can satisfy the
        // checks.
        CDewarping dw;
        Configure(dw, c);
        dewarping::DewarpEngine& e = *EngineOf(dw);
        // The temporary HostFrame is gone when this statement ends, so the engine must hold its
        // own record of the shape for PreparePlan to work from.
        ASSERT_EQ(dewarping::SetInputShape(e, HostFrame(c.inFormat, c.inW, c.inH, false).frame),
                  RESULT_SUCCESS);
        ASSERT_EQ(
            dewarping::SetOutputShape(e, HostFrame(c.outFormat, c.outW, c.outH, false).frame),
            RESULT_SUCCESS);
        const RenderPlan* plan = nullptr;
        ASSERT_EQ(dewarping::PreparePlan(e, &plan), RESULT_SUCCESS);
        EXPECT_EQ(plan->form, pc.form);
        // Guards the loop below, which indexes the expected regions with the plan's count.
        ASSERT_EQ(plan->regionCount, static_cast<int>(pc.regions.size()));
        for (int k = 0; k < plan->regionCount; ++k) {
            EXPECT_EQ(plan->regions[k].firstRow, pc.regions[k].firstRow) << k;
            EXPECT_EQ(plan->regions[k].endRow, pc.regions[k].endRow) << k;
            EXPECT_EQ(plan->regions[k].source, pc.regions[k].source) << k;
            EXPECT_EQ(plan->regions[k].rule, pc.regions[k].rule) << k;
        }
    }
}

// The double panorama's pan is a turn of the plan, not a rebuild.
TEST(RenderPlan, DoublePanoramaPanTurnsThePlanOnly) {
    CDewarping dw;
    Configure(dw, {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1, PIXEL_FORMAT_RGB24, 1280, 960,
                   PIXEL_FORMAT_RGB24, 640, 360});
    dewarping::DewarpEngine& e = *EngineOf(dw);
    ASSERT_EQ(dewarping::SetInputShape(e, HostFrame(PIXEL_FORMAT_RGB24, 1280, 960, false).frame),
              RESULT_SUCCESS);
    ASSERT_EQ(dewarping::SetOutputShape(e, HostFrame(PIXEL_FORMAT_RGB24, 640, 360, false).frame),
              RESULT_SUCCESS);
    const RenderPlan* plan = nullptr;
    ASSERT_EQ(dewarping::PreparePlan(e, &plan), RESULT_SUCCESS);
    // No pan has been set yet, so panAngle equals referenceAngle and there is nothing to turn.
    EXPECT_EQ(plan->turn, 0);
    // A copy, not a reference: the last check compares the table after the pan with these entries.
    const std::vector<std::int32_t> before = e.remap.xTable;
    tagPTZ_VALUE pan{};
    // Reads the current position first, so that what is written back differs in the pan alone.
    ASSERT_EQ(dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &pan), RESULT_SUCCESS);
    pan.pan += 0.25;
    ASSERT_EQ(dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &pan), RESULT_SUCCESS);
    // The plan is brought up to date by this call, so it must come after SetPtzPosition and before
    // the turn is read.
    ASSERT_EQ(dewarping::PreparePlan(e, &plan), RESULT_SUCCESS);
    const dewarping::PanoramaState& s = e.panoramaState;
    // Without this, the equality below would also pass if the pan had been ignored and both sides
    // were 0.
    EXPECT_NE(plan->turn, 0);
    // The turn is worked out from how far panAngle has moved away from referenceAngle, for an
    // output 640 pixels wide. A rebuild that moved the reference along with the pan would bring
    // the difference back to 0.
    EXPECT_EQ(plan->turn, dewarping::DoublePanoramaShift(s.panAngle - s.referenceAngle, 640));
    EXPECT_EQ(e.remap.xTable, before);
}

}  // namespace
