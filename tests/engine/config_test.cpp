/*
 * Checks the setters of CDewarping: which sizes, pixel depths, views and positions they take,
 * which result code a bad call gets, and what that call leaves in the engine. Calls go through the
 * public object, and the outcome is then read from the engine's own fields through EngineOf.
 * Nothing here calls Update, so no picture is rendered and the buffers only need an address. Input
 * comes before output throughout, because the accepted output sizes depend on the input in force.
 * Tests also write engine fields such as remap.ready and initialized directly, to set up a state
 * without the work that would normally lead to it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "support/engine_access.h"

namespace {

using dewarping::DewarpEngine;
using dewarping_test::EngineOf;

using Size = std::pair<int, int>;

// The neighbour test expects (w+1, h), (w, h-1) and (h, w) of every entry to be refused, so a size
// added here must not be such a neighbour of another entry.
const std::vector<Size> kInputs = {{320, 240},  {640, 480},   {640, 360},   {720, 480},
                                   {800, 600},  {1024, 768},  {1280, 1024}, {1280, 960},
                                   {1280, 720}, {1600, 1200}, {1920, 1080}, {2048, 1536},
                                   {2560, 2048}};

// The accepted outputs per input, written out independently of the library's table.
std::set<Size> ExpectedOutputs(Size in) {
    const std::vector<Size> small = {{160, 120}, {320, 120}, {320, 240}, {480, 240}, {480, 360}};
    const std::vector<Size> medium = {{320, 120}, {320, 240}, {640, 240}, {640, 480},
                                      {800, 300}, {800, 600}, {960, 480}, {960, 720}};
    // A set, so a size added by two rules counts once: 1024x768 as input gets its own size from
    // the height rule and again from the final insert.
    std::set<Size> out;
    auto add = [&](const std::vector<Size>& v) { out.insert(v.begin(), v.end()); };
    const int w = in.first, h = in.second;
    // Must come before the width test below, which would also match 320x240 and leave out 240x180.
    if (in == Size{320, 240}) {
        add(small);
        out.insert({240, 180});
    } else if (w <= 720) {
        add(small);
    } else if (in == Size{800, 600}) {
        // The medium list without 800x300; 800x600 itself arrives through the final insert of the
        // input size.
        add({{320, 120}, {320, 240}, {640, 240}, {640, 480}, {960, 480}, {960, 720}});
    } else {
        // From here the rules add up instead of excluding each other. Input 1280x960 gets the
        // eight medium sizes, 1024x384, 1024x768 and its own size, eleven in all; 1280x720 fails
        // both height tests and gets nine.
        add(medium);
        if (w >= 1280 && h >= 960) add({{1024, 384}});
        if (w >= 1024 && h >= 768 && in != Size{1280, 720}) add({{1024, 768}});
        // Width alone decides here, so 1920x1080 also gets 1280x960.
        if (w >= 1600) add({{1280, 480}, {1280, 960}});
        if (w >= 2048) {
            add({{1600, 600}, {1600, 1200}, {1920, 960}, {1920, 1440}, {2048, 768},
                 {2048, 1536}});
        }
    }
    out.insert(in);
    return out;
}

// googletest builds a new fixture for each test, so settings and flags changed in one test do not
// reach the next.
class Configured : public ::testing::Test {
protected:
    void SetUp() override {
        dw.Initialize();
        e = EngineOf(dw);
    }
    // The descriptor is a local that ends with the call, so only the pixel address in it can stay
    // valid afterwards. A null p is replaced by the fixture's buffer; tests of null pixels
    // therefore have to fill a tagBuffer themselves.
    DewarpResult Input(int w, int h, int bpp, unsigned char* p = nullptr) {
        tagBuffer b = {p ? p : pixel, w, h, bpp};
        return dw.SetInputParams(&b);
    }
    DewarpResult Output(int w, int h, int bpp, unsigned char* p = nullptr) {
        tagBuffer b = {p ? p : pixel, w, h, bpp};
        return dw.SetOutputParams(&b);
    }
    CDewarping dw;
    // Fetched after Initialize in SetUp; gives the tests both read and write access to the engine
    // behind dw.
    DewarpEngine* e = nullptr;
    unsigned char pixel[4] = {};  // never dereferenced by the setters
};

TEST_F(Configured, AcceptedInputSizesAndRefusedNeighbours) {
    for (const Size& s : kInputs) {
        EXPECT_EQ(Input(s.first, s.second, 3), RESULT_SUCCESS) << s.first << "x" << s.second;
        // For 640x480 these are 641x480, 640x479 and 480x640: sizes must match exactly, and width
        // and height cannot be swapped.
        for (const Size& n : {Size{s.first + 1, s.second}, Size{s.first, s.second - 1},
                              Size{s.second, s.first}}) {
            EXPECT_EQ(Input(n.first, n.second, 3), RESULT_INVALID_IMAGE_RANGE)
                << n.first << "x" << n.second;
            // A refused size also drops the input accepted just before it, so the caller has no
            // usable input until another call succeeds.
            EXPECT_FALSE(e->inputSet);
        }
    }
    EXPECT_EQ(Input(1280, 800, 3), RESULT_INVALID_IMAGE_RANGE);
}

TEST_F(Configured, AcceptedOutputSizesPerInput) {
    // The union of the outputs of all inputs, so each input is also tried with sizes that only
    // other inputs accept.
    std::set<Size> candidates;
    for (const Size& s : kInputs) {
        for (const Size& o : ExpectedOutputs(s)) candidates.insert(o);
    }
    candidates.insert({640, 360});
    candidates.insert({1280, 720});
    for (const Size& in : kInputs) {
        ASSERT_EQ(Input(in.first, in.second, 3), RESULT_SUCCESS);
        const std::set<Size> expected = ExpectedOutputs(in);
        // The input is set once for the whole inner loop, so a refused output has to leave it in
        // force; otherwise the next accepted size would return RESULT_INVALID_INPUT.
        for (const Size& o : candidates) {
            const DewarpResult want =
                expected.count(o) ? RESULT_SUCCESS : RESULT_INVALID_IMAGE_RANGE;
            EXPECT_EQ(Output(o.first, o.second, 4), want)
                << "in " << in.first << "x" << in.second << " out " << o.first << "x" << o.second;
        }
    }
    // Fixed expectations that do not pass through ExpectedOutputs, so a mistake in that function
    // cannot hide them.
    ASSERT_EQ(Input(1024, 768, 3), RESULT_SUCCESS);
    EXPECT_EQ(Output(640, 480, 3), RESULT_SUCCESS);
    EXPECT_EQ(Output(1024, 384, 3), RESULT_INVALID_IMAGE_RANGE);
}

TEST_F(Configured, LargestOutputClampsTheTableSize) {
    ASSERT_EQ(Input(2560, 2048, 3), RESULT_SUCCESS);
    ASSERT_EQ(Output(2560, 2048, 4), RESULT_SUCCESS);
    // The table stops at 2048x1536 although the output is 2560x2048. The proportions go from 5:4
    // to 4:3, so this is not one scale factor for both sides.
    EXPECT_EQ(e->remap.width, 2048);
    EXPECT_EQ(e->remap.height, 1536);
    // A smaller output afterwards gets a table of its own size, so the limit does not stick.
    ASSERT_EQ(Output(1280, 960, 4), RESULT_SUCCESS);
    EXPECT_EQ(e->remap.width, 1280);
    EXPECT_EQ(e->remap.height, 960);
}

TEST_F(Configured, SetInputParamsChecksInOrder) {
    // Wrong in three ways at once; mending one fault at a time shows which check comes next.
    tagBuffer nullPixels = {nullptr, 1280, 800, 9};
    EXPECT_EQ(dw.SetInputParams(&nullPixels), RESULT_INVALID_IMAGE_RANGE);  // bpp first
    nullPixels.bytesPerPixel = 3;
    // Bad depth and bad size share one result code. Getting the null code here, with the size
    // still wrong, shows that the pointer is checked before the size and that the previous refusal
    // came from the depth.
    EXPECT_EQ(dw.SetInputParams(&nullPixels), RESULT_NULL_POINTER);  // then the pointer
    nullPixels.pixels = pixel;
    EXPECT_EQ(dw.SetInputParams(&nullPixels), RESULT_INVALID_IMAGE_RANGE);  // then the size
    EXPECT_EQ(Input(640, 480, 5), RESULT_INVALID_IMAGE_RANGE);
    EXPECT_EQ(Input(640, 480, 0), RESULT_INVALID_IMAGE_RANGE);
    EXPECT_EQ(dw.SetInputParams(nullptr), RESULT_NULL_POINTER);
    EXPECT_FALSE(e->inputSet);
    for (int bpp = 1; bpp <= 4; ++bpp) EXPECT_EQ(Input(640, 480, bpp), RESULT_SUCCESS);
    EXPECT_TRUE(e->inputSet);
    // Clears the flag by hand: a size and depth that were accepted a moment ago are now refused,
    // and the stored input no longer counts as set.
    e->initialized = false;
    EXPECT_EQ(Input(640, 480, 3), RESULT_INVALID_INPUT);
    EXPECT_FALSE(e->inputSet);
}

TEST_F(Configured, RejectedInputKeepsStoredFields) {
    ASSERT_EQ(Input(640, 480, 3), RESULT_SUCCESS);
    EXPECT_EQ(Input(641, 480, 4), RESULT_INVALID_IMAGE_RANGE);
    // The fields still describe the last accepted input, so they mean something only together with
    // inputSet, which a refusal clears.
    EXPECT_EQ(e->inputWidth, 640);
    EXPECT_EQ(e->inputBytesPerPixel, 3);
}

TEST_F(Configured, SetOutputParamsChecksInOrder) {
    EXPECT_EQ(Output(640, 480, 3), RESULT_INVALID_INPUT);  // no input yet
    // Depth, pointer and size are all wrong and no input is set. The order seen is depth, pointer,
    // missing input, then size, since 641 can only be judged against an input.
    tagBuffer b = {nullptr, 641, 480, 7};
    EXPECT_EQ(dw.SetOutputParams(&b), RESULT_INVALID_IMAGE_RANGE);
    b.bytesPerPixel = 4;
    EXPECT_EQ(dw.SetOutputParams(&b), RESULT_NULL_POINTER);
    b.pixels = pixel;
    EXPECT_EQ(dw.SetOutputParams(&b), RESULT_INVALID_INPUT);
    ASSERT_EQ(Input(640, 480, 3), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetOutputParams(&b), RESULT_INVALID_IMAGE_RANGE);
    EXPECT_FALSE(e->outputSet);
    EXPECT_EQ(Output(640, 480, 4), RESULT_SUCCESS);
    EXPECT_TRUE(e->outputSet);
    EXPECT_EQ(dw.SetOutputParams(nullptr), RESULT_NULL_POINTER);
    EXPECT_FALSE(e->outputSet);
}

// Which calls mark the tables stale, and which leave them valid.
TEST_F(Configured, ReadyFlagRules) {
    unsigned char other[4];
    ASSERT_EQ(Input(640, 480, 3), RESULT_SUCCESS);
    ASSERT_EQ(Output(640, 480, 4), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    struct Case {
        const char* what;
        std::function<void()> call;
        bool clears;
    };
    // The cases run in this order on one engine, each starting from the settings the previous one
    // left, so moving one can change what counts as same or different. The identical-output case
    // first restores the 640x480 input, which clears the flag, and so sets the flag again before
    // its real call. A new input pointer keeps the tables, while a new output pointer makes them
    // stale.
    const std::vector<Case> cases = {
        {"same input, new pointer", [&] { Input(640, 480, 3, other); }, false},
        {"input bpp", [&] { Input(640, 480, 4); }, true},
        {"input size", [&] { Input(320, 240, 4); }, true},
        {"refused input", [&] { Input(321, 240, 4); }, false},
        {"identical output", [&] { Input(640, 480, 3); e->remap.ready = true; Output(640, 480, 4); }, false},
        {"output pointer", [&] { Output(640, 480, 4, other); }, true},
        {"output bpp", [&] { Output(640, 480, 3, other); }, true},
        {"output size", [&] { Output(320, 240, 3, other); }, true},
        {"same view", [&] { dw.SetViewType(VIEW_QUAD); }, false},
        {"other view", [&] { dw.SetViewType(VIEW_360_3RECT); }, true},
        {"refused view", [&] { dw.SetViewType(VIEW_SINGLE_PANORAMA); }, false},
        {"same position", [&] { dw.SetCameraPosition(POSITION_CEILING); }, false},
        {"other position", [&] { dw.SetCameraPosition(POSITION_FLOOR); }, true},
        {"quality, even unchanged", [&] { dw.SetViewQuality(e->quality); }, true},
        {"lens centre", [&] { dw.SetFishEyeCameraParameters(300, 200); }, false},
        {"max resolution", [&] { dw.SetCameraMaxResolution(2560, 2048); }, false},
        {"zoom limits", [&] { dw.SetZoomLimits(1, 5); }, false},
    };
    for (const Case& c : cases) {
        // Set by hand, as no tables are built here; a case that should clear the flag then has
        // something to clear.
        e->remap.ready = true;
        c.call();
        EXPECT_EQ(e->remap.ready, !c.clears) << c.what;
    }
}

// A view of -1 means SetViewType is not called for that row.
struct DerivedCase {
    int width, height;
    bool maxResolution;
    int view;
    int effectiveWidth;
    double centerX, centerY, radius;
};

TEST_F(Configured, EffectiveWidthAndPanoramaCircle) {
    // In these rows the centre is half the effective width and half the height, and the radius is
    // 0.456 times the effective width. With the full sensor size set and a view other than
    // VIEW_360, the effective width is 1.25 times the height: 1080 gives 1350, centre 675 and
    // radius 615.6. Otherwise it is the input width.
    const DerivedCase cases[] = {
        {1920, 1080, true, VIEW_QUAD, 1350, 675, 540, 615.6},
        {1920, 1080, true, VIEW_360, 1920, 960, 540, 875.52},
        {1920, 1080, true, -1, 1350, 675, 540, 615.6},  // no view yet counts as not 360
        {1920, 1080, false, VIEW_QUAD, 1920, 960, 540, 875.52},
        {2560, 2048, true, VIEW_QUAD, 2560, 1280, 1024, 1167.36},
        {640, 360, true, VIEW_QUAD, 450, 225, 180, 205.2},
        {640, 480, false, VIEW_QUAD, 640, 320, 240, 291.84},
    };
    for (const DerivedCase& c : cases) {
        // A new object for each row, so that the row without a view really has none and no earlier
        // circle or mode remains.
        CDewarping local;
        local.Initialize();
        DewarpEngine& le = *EngineOf(local);
        local.SetCameraMaxResolution(c.maxResolution ? 2560 : 0, c.maxResolution ? 2048 : 0);
        if (c.view >= 0) {
            ASSERT_EQ(local.SetViewType(static_cast<eView>(c.view)), RESULT_SUCCESS);
        }
        tagBuffer b = {pixel, c.width, c.height, 3};
        ASSERT_EQ(local.SetInputParams(&b), RESULT_SUCCESS);
        EXPECT_EQ(le.effectiveWidth, c.effectiveWidth) << c.width << "x" << c.height;
        // The panorama and wall states each hold their own circle, and both must receive the
        // derived values.
        for (const dewarping::FisheyeCircle* circle :
             {&le.panoramaState.circle, &le.wallState.circle}) {
            EXPECT_EQ(circle->centerX, c.centerX);
            EXPECT_EQ(circle->centerY, c.centerY);
            EXPECT_DOUBLE_EQ(circle->radius, c.radius);
        }
    }
}

TEST_F(Configured, FishEyeCentreIsGuardedButRadiusAlwaysTaken) {
    EXPECT_EQ(dw.SetFishEyeCameraParameters(1000, 800), RESULT_SUCCESS);
    EXPECT_EQ(e->panoramaState.circle.centerX, 1000);
    EXPECT_EQ(e->wallState.circle.centerY, 800);
    EXPECT_DOUBLE_EQ(e->wallState.circle.radius, 880);
    // Each pair has a coordinate on or beyond a limit; 0, 2560 and 2048 themselves are refused.
    // The centre is taken or refused as a pair: with (2560, 10) the valid 10 is not stored, yet
    // the radius becomes 11. The call still returns success, so the result does not tell whether
    // the centre was taken.
    for (auto c : {std::pair<double, double>{3000, 800}, {0, 800}, {1000, 2048}, {2560, 10}}) {
        EXPECT_EQ(dw.SetFishEyeCameraParameters(c.first, c.second), RESULT_SUCCESS);
        EXPECT_EQ(e->panoramaState.circle.centerX, 1000);
        EXPECT_EQ(e->panoramaState.circle.centerY, 800);
        EXPECT_DOUBLE_EQ(e->panoramaState.circle.radius, c.second * 1.1);
    }
    // The next accepted input replaces the circle with the derived one.
    ASSERT_EQ(Input(640, 480, 3), RESULT_SUCCESS);
    EXPECT_EQ(e->panoramaState.circle.centerX, 320);
}

TEST_F(Configured, MaxResolutionModeOnlyForTheFullSensorSize) {
    dw.SetCameraMaxResolution(2560, 2048);
    EXPECT_TRUE(e->maxResolutionMode);
    // The mode is decided again on each call, so another size switches it off.
    dw.SetCameraMaxResolution(2560, 1920);
    EXPECT_FALSE(e->maxResolutionMode);
}

TEST_F(Configured, SetViewTypeByPosition) {
    const int ceilingOk[] = {VIEW_360, VIEW_DOUBLE_PANORAMA, VIEW_QUAD, VIEW_SINGLE_RECTANGLE,
                             VIEW_360_3RECT};
    const int wallOk[] = {VIEW_360, VIEW_SINGLE_PANORAMA, VIEW_SINGLE_RECTANGLE,
                          VIEW_PANORAMA_2RECT};
    for (int position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        ASSERT_EQ(dw.SetCameraPosition(static_cast<ePosition>(position)), RESULT_SUCCESS);
        const std::set<int> ok = position == POSITION_WALL
                                     ? std::set<int>(std::begin(wallOk), std::end(wallOk))
                                     : std::set<int>(std::begin(ceilingOk), std::end(ceilingOk));
        // Stops at VIEW_PANORAMA_2RECT because the views above it are refused by a different rule
        // that leaves viewSet alone, which would break the viewSet check below.
        for (int view = 0; view <= VIEW_PANORAMA_2RECT; ++view) {
            const DewarpResult r = dw.SetViewType(static_cast<eView>(view));
            EXPECT_EQ(r, ok.count(view) ? RESULT_SUCCESS : RESULT_INVALID_VIEW_TYPE)
                << "position " << position << " view " << view;
            EXPECT_EQ(e->viewSet, ok.count(view) == 1);
        }
    }
}

TEST_F(Configured, SetViewTypeRefusals) {
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    // Above 6: refused with nothing changed, viewSet kept.
    EXPECT_EQ(dw.SetViewType(VIEW_360_8RECT), RESULT_INVALID_VIEW_TYPE);
    EXPECT_TRUE(e->viewSet);
    EXPECT_EQ(e->viewType, VIEW_QUAD);
    // Negative: refused like a view the mounting cannot show.
    EXPECT_EQ(dw.SetViewType(static_cast<eView>(-1)), RESULT_INVALID_VIEW_TYPE);
    EXPECT_FALSE(e->viewSet);
    // Only viewSet is dropped; viewType keeps the last accepted view and must not be read as the
    // current one without that flag.
    EXPECT_EQ(e->viewType, VIEW_QUAD);
    // Sets viewSet again, so that the next refusal can be seen to clear it.
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetViewType(VIEW_SINGLE_PANORAMA), RESULT_INVALID_VIEW_TYPE);
    EXPECT_FALSE(e->viewSet);
    e->initialized = false;
    EXPECT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_INVALID_INPUT);
    EXPECT_FALSE(e->viewSet);
}

TEST_F(Configured, SetCameraPositionWritesEveryCopy) {
    // A value outside the enumeration is refused before anything is written, so the starting
    // position stays.
    EXPECT_EQ(dw.SetCameraPosition(static_cast<ePosition>(3)), RESULT_INVALID_CAMERA_POSITION);
    EXPECT_EQ(e->position, POSITION_CEILING);
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetCameraPosition(POSITION_WALL), RESULT_SUCCESS);
    EXPECT_EQ(e->position, POSITION_WALL);
    // The composite, panorama and wall states keep their own copies of the position; a copy left
    // behind would disagree with the engine's.
    EXPECT_EQ(e->compositeState.position, POSITION_WALL);
    EXPECT_EQ(e->panoramaState.position, POSITION_WALL);
    EXPECT_EQ(e->wallState.position, POSITION_WALL);
    EXPECT_EQ(e->viewType, VIEW_QUAD);  // kept; Update refuses it for the wall
}

TEST_F(Configured, SetViewQualityKeepsTheValueAndPicksBilinearForAnyNonZero) {
    EXPECT_EQ(dw.SetViewQuality(-7), RESULT_SUCCESS);
    EXPECT_EQ(e->quality, -7);
    EXPECT_EQ(dewarping::FilterForQuality(e->quality), dewarping::Filter::kBilinear);
    EXPECT_EQ(dewarping::FilterForQuality(0), dewarping::Filter::kNearest);
}

// The thread limit is stored as given (0 = the library decides), refuses
// negatives without changing what it had, and never marks the tables stale.
TEST_F(Configured, ThreadLimitStoresWithoutRebuild) {
    // Starts at a value the getter should not return, so reading 0 proves that it was written.
    int threads = -1;
    EXPECT_EQ(dw.GetThreadLimit(threads), RESULT_SUCCESS);
    EXPECT_EQ(threads, 0);
    // Set once before all the calls, so the check at the end covers the accepted limits and the
    // refused one together.
    e->remap.ready = true;
    // 1000 comes back uncapped, and 0 after 64 shows that the default can be restored.
    for (const int n : {1, 3, 64, 0, 1000}) {
        EXPECT_EQ(dw.SetThreadLimit(n), RESULT_SUCCESS) << n;
        EXPECT_EQ(dw.GetThreadLimit(threads), RESULT_SUCCESS);
        EXPECT_EQ(threads, n);
    }
    EXPECT_EQ(dw.SetThreadLimit(4), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetThreadLimit(-1), RESULT_INVALID_PARAMETER_TYPE);
    EXPECT_EQ(dw.GetThreadLimit(threads), RESULT_SUCCESS);
    EXPECT_EQ(threads, 4);
    EXPECT_TRUE(e->remap.ready);
}

}  // namespace
