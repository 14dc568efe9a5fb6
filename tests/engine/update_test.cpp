/*
 * Exercises CDewarping::Update from configuration to output pixels: which error it returns, when
 * it rebuilds the remap tables and what it writes. Host owns the frame memory and the dewarper,
 * and Setup applies position, view, input and output in that order before a test calls Update.
 * EngineOf opens the engine's internal state, so tests can read the effective width, panorama
 * circle and tables, or force a view the public setter would refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "support/engine_access.h"

namespace {

using dewarping_test::EngineOf;

std::vector<unsigned char> Pattern(int w, int h, int bpp) {
    std::vector<unsigned char> v(static_cast<size_t>(w) * h * bpp);
    // The i / 13 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
    // index 256 gives 1792 + 19, which masks to 19. Pixels fetched from a wrong row or offset are
    // therefore likely to differ.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>((i * 7 + i / 13) & 0xFF);
    return v;
}

// Member order matters: in and out are declared before the tagBuffer members, whose initializers
// take their data pointers, and dw comes last so it is destroyed while the frames still exist.
// Copying a Host would leave the copy's descriptors pointing at the source's vectors. The 0xAB
// fill gives the output known contents before Update.
struct Host {
    Host(int inW, int inH, int inBpp, int outW, int outH, int outBpp)
        : in(Pattern(inW, inH, inBpp)),
          out(static_cast<size_t>(outW) * outH * outBpp, 0xAB),
          inBuf{in.data(), inW, inH, inBpp},
          outBuf{out.data(), outW, outH, outBpp} {
        dw.Initialize();
    }
    DewarpResult Setup(ePosition position, eView view) {
        // The position goes first because whether SetViewType accepts a view depends on the
        // mounting. Both results are dropped, so a refused view surfaces only later, from Update;
        // the return value covers just the two buffers.
        dw.SetCameraPosition(position);
        dw.SetViewType(view);
        DewarpResult r = dw.SetInputParams(&inBuf);
        if (r != RESULT_SUCCESS) return r;
        return dw.SetOutputParams(&outBuf);
    }
    std::vector<unsigned char> in, out;
    tagBuffer inBuf, outBuf;
    CDewarping dw;
};

TEST(Update, MissingConfiguration) {
    Host h(640, 480, 3, 640, 480, 3);
    // With nothing configured, the missing input or output is reported ahead of the missing view,
    // which shows up only once both buffers are set.
    EXPECT_EQ(h.dw.Update(), RESULT_INVALID_INPUT);
    ASSERT_EQ(h.dw.SetInputParams(&h.inBuf), RESULT_SUCCESS);
    EXPECT_EQ(h.dw.Update(), RESULT_INVALID_INPUT);  // no output
    ASSERT_EQ(h.dw.SetOutputParams(&h.outBuf), RESULT_SUCCESS);
    EXPECT_EQ(h.dw.Update(), RESULT_INVALID_VIEW_TYPE);  // no view
    h.dw.SetViewType(VIEW_SINGLE_PANORAMA);  // refused on the ceiling
    EXPECT_EQ(h.dw.Update(), RESULT_INVALID_VIEW_TYPE);
    ASSERT_EQ(h.dw.SetViewType(VIEW_360), RESULT_SUCCESS);
    EXPECT_EQ(h.dw.Update(), RESULT_SUCCESS);
    // The copy still points at the same pixels and changes only the width. The earlier accepted
    // input does not survive the refusal, so a host must set a good one again before Update.
    tagBuffer bad = h.inBuf;
    bad.width = 641;
    h.dw.SetInputParams(&bad);
    EXPECT_EQ(h.dw.Update(), RESULT_INVALID_INPUT);  // the refused input clears inputSet
}

// Every mounting position x every view value, views made current through
// SetPreset where SetViewType would refuse them (as a host can).
TEST(Update, ResultForEveryPositionAndView) {
    const DewarpResult S = RESULT_SUCCESS, V = RESULT_INVALID_VIEW_TYPE;
    //                               360 1pan 2pan quad single 3rect p2rect 8rect p3rect
    const DewarpResult ceiling[9] = {S,  V,   S,   S,   S,     S,    V,     S,    V};
    // Both tables are indexed by the numeric view value, and the ceiling row also serves the
    // floor. View 1, for example, is refused on the ceiling but succeeds on the wall.
    const DewarpResult wall[9] = {S, S, V, V, S, V, S, V, S};
    for (int position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        for (int view = 0; view < 9; ++view) {
            Host h(640, 480, 3, 640, 480, 4);
            ASSERT_EQ(h.Setup(static_cast<ePosition>(position), VIEW_360), RESULT_SUCCESS);
            // Setup used VIEW_360, which succeeds in every position, so the forced value is the
            // only thing left that can make Update fail.
            EngineOf(h.dw)->viewType = view;  // what SetPreset does for views 7 and 8
            const DewarpResult want = position == POSITION_WALL ? wall[view] : ceiling[view];
            EXPECT_EQ(h.dw.Update(), want) << "position " << position << " view " << view;
        }
    }
}

TEST(Update, ComputesStretchAndScaleForTheLayouts) {
    Host h(1920, 1080, 3, 1280, 960, 4);
    h.dw.SetCameraMaxResolution(2560, 2048);
    ASSERT_EQ(h.Setup(POSITION_CEILING, VIEW_QUAD), RESULT_SUCCESS);
    EXPECT_EQ(h.dw.Update(), RESULT_SUCCESS);
    // 1350 is 1080 x 2560 / 2048, the frame height widened to the proportions of the maximum
    // resolution. Clearing that resolution with zeros below brings back the real input width of
    // 1920.
    EXPECT_EQ(EngineOf(h.dw)->effectiveWidth, 1350);
    // The mode changes after the input was set: Update recomputes the width.
    h.dw.SetCameraMaxResolution(0, 0);
    EXPECT_EQ(h.dw.Update(), RESULT_SUCCESS);
    EXPECT_EQ(EngineOf(h.dw)->effectiveWidth, 1920);
}

TEST(Update, RefusesFramesThePassesCannotAddress) {
    for (int inBpp = 1; inBpp <= 4; ++inBpp) {
        for (int outBpp = 1; outBpp <= 4; ++outBpp) {
            // A new Host for each pair keeps remap.ready from carrying over from an earlier
            // successful pair. Setup accepts all sixteen combinations; Update is what rejects
            // those with fewer than 3 bytes per pixel on either side.
            Host h(640, 480, inBpp, 640, 480, outBpp);
            ASSERT_EQ(h.Setup(POSITION_CEILING, VIEW_QUAD), RESULT_SUCCESS);
            const std::vector<unsigned char> before = h.out;
            const bool ok = inBpp >= 3 && outBpp >= 3;
            EXPECT_EQ(h.dw.Update(), ok ? RESULT_SUCCESS : RESULT_INVALID_COLOR_FORMAT);
            if (!ok) {
                EXPECT_EQ(h.out, before);
                // The format check has to come before any table work, so a refused frame leaves
                // neither written pixels nor a ready table.
                EXPECT_FALSE(EngineOf(h.dw)->remap.ready);
            }
        }
    }
}

TEST(Update, TableDrivenViewRefusedAboveTheTableSize) {
    Host h(2560, 2048, 3, 2560, 2048, 3);
    ASSERT_EQ(h.Setup(POSITION_CEILING, VIEW_QUAD), RESULT_SUCCESS);
    const std::vector<unsigned char> before = h.out;
    EXPECT_EQ(h.dw.Update(), RESULT_INVALID_IMAGE_RANGE);
    EXPECT_EQ(h.out, before);
    // Only the view changes here, so the buffers set earlier stay usable after the refusal. The
    // whole-circle view at equal size is a plain copy that needs no table, hence the limit does
    // not apply, and with 3 bytes on both sides output equals input.
    ASSERT_EQ(h.dw.SetViewType(VIEW_360), RESULT_SUCCESS);
    EXPECT_EQ(h.dw.Update(), RESULT_SUCCESS);
    EXPECT_EQ(h.out, h.in);
}

TEST(Update, WholeCircleAtEqualSizeConvertsBytesPerPixel) {
    for (int inBpp : {3, 4}) {
        for (int outBpp : {3, 4}) {
            Host h(640, 480, inBpp, 640, 480, outBpp);
            ASSERT_EQ(h.Setup(POSITION_CEILING, VIEW_360), RESULT_SUCCESS);
            ASSERT_EQ(h.dw.Update(), RESULT_SUCCESS);
            const std::vector<unsigned char> input = h.in;
            bool same = true;
            for (int i = 0; i < 640 * 480 && same; ++i) {
                for (int k = 0; k < outBpp; ++k) {
                    // The fourth byte is copied when the input has one and is otherwise 255. Going
                    // from 3 to 4 bytes, pixel 10 takes output bytes 40 to 42 from input bytes 30
                    // to 32, and byte 43 becomes 255.
                    const unsigned char want =
                        k < 3 ? input[i * inBpp + k] : (inBpp == 4 ? input[i * 4 + 3] : 255);
                    same = same && h.out[i * outBpp + k] == want;
                }
            }
            EXPECT_TRUE(same) << inBpp << " -> " << outBpp;
            EXPECT_FALSE(EngineOf(h.dw)->remap.ready);  // no table touched
        }
    }
}

TEST(Update, SecondUpdateRebuildsNothing) {
    Host h(640, 480, 3, 640, 480, 4);
    ASSERT_EQ(h.Setup(POSITION_CEILING, VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    auto& e = *EngineOf(h.dw);
    ASSERT_EQ(h.dw.Update(), RESULT_SUCCESS);
    ASSERT_TRUE(e.remap.ready);
    // The planted value works as a marker: it survives only if the second Update, with unchanged
    // settings, reuses the table. The ready check above makes sure a table was built first.
    e.remap.xTable[5] = 12345;  // a rebuild would overwrite it
    ASSERT_EQ(h.dw.Update(), RESULT_SUCCESS);
    EXPECT_EQ(e.remap.xTable[5], 12345);
}

}  // namespace

namespace {

// Maximum-resolution mode, 1920 x 1080: the panorama circle must live in the
// 1350-wide space of the view being built, whatever view was current when the
// input was set.
struct MaxResHost : Host {
    // Host's constructor has already called Initialize when this body runs, and the resolution is
    // in place before Setup hands over the input.
    MaxResHost() : Host(1920, 1080, 3, 1280, 960, 4) { dw.SetCameraMaxResolution(2560, 2048); }
};

TEST(Update, PanoramaCircleFollowsTheEffectiveWidthOfTheRebuild) {
    MaxResHost late;  // input set while the whole-circle view was current
    ASSERT_EQ(late.Setup(POSITION_CEILING, VIEW_360), RESULT_SUCCESS);
    ASSERT_EQ(late.dw.Update(), RESULT_SUCCESS);
    ASSERT_EQ(late.dw.SetViewType(VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    ASSERT_EQ(late.dw.Update(), RESULT_SUCCESS);

    MaxResHost early;  // the panorama was the view from the start
    ASSERT_EQ(early.Setup(POSITION_CEILING, VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    ASSERT_EQ(early.dw.Update(), RESULT_SUCCESS);

    const auto& circle = EngineOf(late.dw)->panoramaState.circle;
    // The centre is half of 1350 by half of 1080. A circle left over from the unstretched
    // 1920-wide frame would have its centre at 960 instead.
    EXPECT_EQ(circle.centerX, 675);
    EXPECT_EQ(circle.centerY, 540);
    EXPECT_DOUBLE_EQ(circle.radius, 615.6);
    const auto& a = EngineOf(late.dw)->remap;
    const auto& b = EngineOf(early.dw)->remap;
    // One entry per output pixel is compared, which covers the part of the tables this 1280 x 960
    // frame uses.
    const size_t n = static_cast<size_t>(1280) * 960;
    EXPECT_TRUE(std::equal(a.xTable.begin(), a.xTable.begin() + n, b.xTable.begin()));
    EXPECT_TRUE(std::equal(a.yTable.begin(), a.yTable.begin() + n, b.yTable.begin()));
    EXPECT_EQ(late.out, early.out);
}

TEST(Update, HostPlacedCircleIsKeptThroughARebuild) {
    MaxResHost h;
    ASSERT_EQ(h.Setup(POSITION_CEILING, VIEW_360), RESULT_SUCCESS);
    // The centre is deliberately off the computed one of 675, 540, so a rebuild that replaced the
    // host's circle would be noticed. It is set before the view change, which makes the following
    // Update build the panorama around it.
    ASSERT_EQ(h.dw.SetFishEyeCameraParameters(700, 500), RESULT_SUCCESS);
    ASSERT_EQ(h.dw.SetViewType(VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    ASSERT_EQ(h.dw.Update(), RESULT_SUCCESS);
    const auto& circle = EngineOf(h.dw)->panoramaState.circle;
    EXPECT_EQ(circle.centerX, 700);
    EXPECT_EQ(circle.centerY, 500);
    EXPECT_DOUBLE_EQ(circle.radius, 550);
}

}  // namespace
