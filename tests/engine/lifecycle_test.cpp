/*
 * Takes CDewarping objects through creation, Initialize, Release, a second Initialize and a move,
 * and checks what survives each step. The tests call the public members and then read the
 * DewarpEngine behind the object through EngineOf, so they can compare engine pointers and look
 * into the remap table directly. An object without an engine answers RESULT_NOT_INITIALIZED,
 * whether it was never initialized, was released or was moved from. The tests build their own
 * objects and share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "dewarping.h"
#include "support/engine_access.h"

namespace {

using dewarping_test::EngineOf;

TEST(Lifecycle, BeforeInitializeEngineMembersAnswerNotInitialized) {
    CDewarping dw;
    // The null data pointer is deliberate company for the missing engine: the expected answer is
    // still RESULT_NOT_INITIALIZED, so the engine check has to come before any check of the
    // arguments.
    tagBuffer buf = {nullptr, 640, 480, 3};
    tagPTZ_VALUE ptz = {};
    eView view = VIEW_360;
    float a = 0, b = 0;
    int count = 0;
    EXPECT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetViewQuality(1), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetFishEyeCameraParameters(1, 1), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetCameraPosition(POSITION_WALL), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.GetViewType(view), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetInputParams(&buf), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetOutputParams(&buf), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetCameraMaxResolution(2560, 2048), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.Update(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetPtzPosition(VIEW_QUAD, 0, &ptz), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.GetPtzPosition(VIEW_QUAD, 0, &ptz), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetZoomLimits(1, 2), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.GetZoomLimits(a, b), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.SetPreset(VIEW_QUAD, &ptz), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.GetPreset(view, &ptz), RESULT_NOT_INITIALIZED);
    // This member returns a plain int that carries either an index or a result code, hence the
    // cast.
    EXPECT_EQ(dw.GetSubViewIndex(0, 0), static_cast<int>(RESULT_NOT_INITIALIZED));
    EXPECT_EQ(dw.GetBorderPoints(0, 1, &a, &b, count), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.ResizeImage(&buf, &buf, 0), RESULT_NOT_INITIALIZED);
    // Starts at a value other than the 2 passed to SetThreadLimit, so an argument that was written
    // to shows up in the last check.
    int threads = 7;
    EXPECT_EQ(dw.SetThreadLimit(2), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.GetThreadLimit(threads), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(view, VIEW_360);  // nothing written without an engine
    EXPECT_EQ(threads, 7);
}

TEST(Lifecycle, SecondInitializeKeepsSettings) {
    CDewarping dw;
    dw.Initialize();
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    dewarping::DewarpEngine* first = EngineOf(dw);
    dw.Initialize();
    // The same address means the engine was kept, not rebuilt. The view type is read as well,
    // because a new engine could land on a freed address.
    EXPECT_EQ(EngineOf(dw), first);
    eView view = VIEW_360;
    EXPECT_EQ(dw.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(view, VIEW_QUAD);
}

TEST(Lifecycle, ReleaseTwiceOrWithoutInitializeIsHarmless) {
    CDewarping never;
    never.Release();
    never.Release();
    CDewarping dw;
    dw.Initialize();
    dw.Release();
    dw.Release();
    // After Release the object is back in the state it had before Initialize, with no engine,
    // which is why Update answers as it does there.
    EXPECT_EQ(EngineOf(dw), nullptr);
    EXPECT_EQ(dw.Update(), RESULT_NOT_INITIALIZED);
}

TEST(Lifecycle, ReleaseThenInitializeGivesFreshDefaults) {
    CDewarping dw;
    dw.Initialize();
    dw.SetViewType(VIEW_QUAD);
    dw.SetZoomLimits(2, 4);
    dw.Release();
    dw.Initialize();
    // Starts at the old setting, so the -1 below can only pass if GetViewType wrote it.
    eView view = VIEW_QUAD;
    float zmin = 0, zmax = 0;
    EXPECT_EQ(dw.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(static_cast<int>(view), -1);
    EXPECT_EQ(dw.GetZoomLimits(zmin, zmax), RESULT_SUCCESS);
    EXPECT_EQ(zmin, 1.0f);
    EXPECT_EQ(zmax, 10.0f);
}

TEST(Lifecycle, FreshEngineDefaults) {
    CDewarping dw;
    dw.Initialize();
    const dewarping::DewarpEngine& e = *EngineOf(dw);
    EXPECT_TRUE(e.initialized);
    EXPECT_FALSE(e.inputSet || e.outputSet || e.viewSet || e.maxResolutionMode);
    EXPECT_EQ(e.position, POSITION_CEILING);
    EXPECT_EQ(e.viewType, -1);
    EXPECT_EQ(e.quality, 0);
    EXPECT_EQ(e.panoramaState.referenceAngle, dewarping::kPi);
    EXPECT_EQ(e.panoramaState.panAngle, dewarping::kPi);
    // The table holds no stale entry: it is empty until an output is set.
    EXPECT_FALSE(e.remap.ready);
    EXPECT_EQ(e.remap.xTable.size(), e.remap.yTable.size());
    // The sides are widened before they are multiplied, so the product is not formed in int. The
    // equation also holds for an empty table, 0 entries for a zero side.
    EXPECT_EQ(e.remap.xTable.size(),
              static_cast<std::size_t>(e.remap.width) * static_cast<std::size_t>(e.remap.height));
    // all_of is true for an empty range, so this passes with no entries and fails on a nonzero
    // one.
    EXPECT_TRUE(std::all_of(e.remap.xTable.begin(), e.remap.xTable.end(),
                            [](int v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(e.remap.yTable.begin(), e.remap.yTable.end(),
                            [](int v) { return v == 0; }));
    for (const auto& outline : e.compositeState.mapState.outlines) EXPECT_TRUE(outline.x.empty());
    // An engine without input gives a different code from an object without an engine, so a caller
    // can tell the two states apart.
    EXPECT_EQ(dw.Update(), RESULT_INVALID_INPUT);  // no input yet
}

// The table holds one entry pair per output pixel of the current output (at
// most the table limit), and a size it cannot hold leaves it as it was.
TEST(Lifecycle, TableFollowsTheOutput) {
    CDewarping dw;
    dw.Initialize();
    const dewarping::DewarpEngine& e = *EngineOf(dw);
    // One pair of buffers serves all the cases: the largest, 2560 x 2048 at 3 bytes a pixel, needs
    // 15,728,640 of the 20,971,520 bytes.
    std::vector<unsigned char> in(2560 * 2048 * 4), out(2560 * 2048 * 4);
    tagBuffer input = {in.data(), 2560, 2048, 3};
    ASSERT_EQ(dw.SetInputParams(&input), RESULT_SUCCESS);
    struct Case {
        int width, height;
        std::size_t entries;
    };
    // The sizes shrink, grow past the limit and come back under it. The 2560 x 2048 output has
    // 5,242,880 pixels but gets a table of 2048 x 1536, 3,145,728 entries; the case after it shows
    // that the table follows the output again.
    const Case cases[] = {{1280, 960, 1280u * 960u}, {640, 480, 640u * 480u},
                          {2560, 2048, 2048u * 1536u}, {1920, 1440, 1920u * 1440u}};
    for (const Case& c : cases) {
        tagBuffer output = {out.data(), c.width, c.height, 3};
        ASSERT_EQ(dw.SetOutputParams(&output), RESULT_SUCCESS) << c.width;
        EXPECT_EQ(e.remap.xTable.size(), c.entries) << c.width;
        EXPECT_EQ(e.remap.yTable.size(), c.entries) << c.width;
        EXPECT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
        // SetOutputParams accepts the 2560-wide output; the refusal comes at Update.
        EXPECT_EQ(dw.Update(), c.width <= 2048 ? RESULT_SUCCESS : RESULT_INVALID_IMAGE_RANGE);
    }
    dewarping::RemapTable table;
    ASSERT_TRUE(dewarping::SizeTable(table, 4, 3));
    // A mark in one of the 12 entries shows that a refused size keeps the contents too, not just
    // the dimensions.
    table.xTable[5] = 7;
    EXPECT_FALSE(dewarping::SizeTable(table, INT_MAX, INT_MAX));  // more than a vector holds
    EXPECT_EQ(table.width, 4);
    EXPECT_EQ(table.xTable.size(), 12u);
    EXPECT_EQ(table.xTable[5], 7);
}

TEST(Lifecycle, MoveTransfersTheEngine) {
    CDewarping a;
    a.Initialize();
    a.SetViewType(VIEW_QUAD);
    CDewarping b(std::move(a));
    EXPECT_EQ(EngineOf(a), nullptr);
    EXPECT_EQ(a.Update(), RESULT_NOT_INITIALIZED);
    eView view = VIEW_360;
    EXPECT_EQ(b.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(view, VIEW_QUAD);
    // Initialized first, so that the move assignment meets a target that already owns an engine.
    CDewarping c;
    c.Initialize();
    c = std::move(b);  // c's own engine is released, b's moves in
    EXPECT_EQ(c.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(view, VIEW_QUAD);
}

}  // namespace
