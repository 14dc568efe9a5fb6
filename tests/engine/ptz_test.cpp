/*
 * Drives the camera calls of CDewarping (moves, read-back, presets, zoom limits, outlines, point
 * lookup) and compares the answers with the state left in the engine. A test usually builds a
 * Host, which owns the frame memory, and calls Show to set mounting, view and frames. Through
 * Host::e it can then mark the remap table, set its ready flag or plant outlines, which makes
 * visible what a call changed and what it left alone. Composite cameras are numbered 0-3 for the
 * quad, 4-6 for 360 + 3, 7 for the single rectangle and 8-15 for 360 + 8; wall cameras 0-1 serve
 * panorama + 2 and 2-4 panorama + 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "support/engine_access.h"

namespace {

using dewarping::DewarpEngine;
using dewarping_test::EngineOf;

// A host with accepted input and output frames of the given sizes.
struct Host {
    // An output size of 0 means the input size. Host(1920, 1080, 1280, 960) allocates 1920 * 1080
    // * 3 = 6220800 input bytes and 1280 * 960 * 4 = 4915200 output bytes; the cast to size_t
    // comes first so that the products are not computed in int.
    explicit Host(int w = 1280, int h = 960, int outW = 0, int outH = 0)
        : in(static_cast<size_t>(w) * h * 3, 90),
          out(static_cast<size_t>(outW ? outW : w) * (outH ? outH : h) * 4, 0),
          inBuf{in.data(), w, h, 3},
          outBuf{out.data(), outW ? outW : w, outH ? outH : h, 4} {
        dw.Initialize();
        // This pointer is kept for the life of the Host, so a test must not release dw and go on
        // using e.
        e = EngineOf(dw);
    }
    // Mounting, then the view, then the frames. Views that SetViewType does
    // not take are reached as a host reaches them: an accepted view first,
    // then a preset carrying the engine's own cameras.
    void Show(ePosition position, eView view, bool frames = true) {
        EXPECT_EQ(dw.SetCameraPosition(position), RESULT_SUCCESS);
        if (dw.SetViewType(view) != RESULT_SUCCESS) {
            EXPECT_EQ(dw.SetViewType(VIEW_360), RESULT_SUCCESS);
            // Picks the first camera of the view's own block, so the preset below hands the engine
            // the values it already holds and the defaults stay in place for later checks.
            const tagPTZ_VALUE* own = view == VIEW_360_8RECT        ? e->compositeState.cameras + 8
                                      : view == VIEW_PANORAMA_3RECT ? e->wallState.cameras + 2
                                                                    : e->compositeState.cameras;
            // A separate copy keeps SetPreset from reading the array it writes to. Eight records
            // cover the longest view; for a shorter one the rest stay zero.
            std::vector<tagPTZ_VALUE> records(8);
            std::copy(own, own + (view == VIEW_360_8RECT ? 8 : 3), records.begin());
            // The result is left unchecked on purpose: a preset can be refused with
            // RESULT_INVALID_INPUT and still make its view current, as the ViewsWithoutCameras
            // test shows. A caller that depends on the view has to check viewType itself, as
            // ExpectIndices does.
            dw.SetPreset(view, records.data());
        }
        // Without frames the engine knows the view and its cameras but has no sizes to lay
        // rectangles out in.
        if (frames) {
            EXPECT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
            EXPECT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);
        }
    }
    // The vectors must stay declared before the tagBuffers: members are initialized in declaration
    // order, and the buffers take data() from the vectors. Resizing a vector later would leave its
    // buffer with a stale pointer.
    std::vector<unsigned char> in, out;
    tagBuffer inBuf, outBuf;
    CDewarping dw;
    DewarpEngine* e = nullptr;
};

// Tells which of the two states, compositeState or wallState, a row expects to be used; it selects
// the cameras in some tests and the outlines in others.
enum class Family { kComposite, kWall };

// One SetPtzPosition call and the camera expected afterwards. For a refused call the expected
// values are the defaults, and the camera looked at is a neighbour that a missing index check
// could hit: quad index 4 would land on composite camera 4, the first one of 360 + 3.
struct PtzCase {
    const char* name;
    ePosition position;
    // The view on show, while the next field is the view named in the call. They differ only in
    // the row that expects RESULT_NOT_CURRENT_VIEW.
    eView current;
    eView called;
    int index;
    // In the order pan, tilt, zoom and the two reserved integers. Nonzero integers, as in {0.3,
    // 1.7, 25.0, 5, 6}, show that the call clears them in the caller's record.
    tagPTZ_VALUE request;
    // The upper limit wins when the limits are crossed. With 8 and 4, a zoom of 1.0 is raised to 8
    // and then cut to 4, and 9.0 is cut to 4 as well; applying the limits the other way round
    // would give 8.
    float zoomMin, zoomMax;
    DewarpResult result;
    Family family;  // the camera to look at afterwards
    int camera;
    // What the camera must hold. A value that is not taken leaves its own field alone: a request
    // of pan -5.0, tilt 1.7, zoom 25.0 keeps pan 0.25 but still stores tilt 1.0 and zoom 10.0. A
    // zoom of 0.07 leaves 1.66 even with limits of 0.05 to 4.
    double pan, tilt, zoom;
};

// clang-format off
const PtzCase kPtzCases[] = {
    {"quad clamps tilt and zoom", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 1,
     {0.3, 1.7, 25.0, 5, 6}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 1, 0.3, 1.0, 10.0},
    {"pan below -1 is kept", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 1,
     {-5.0, 1.7, 25.0, 5, 6}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 1, 0.25, 1.0, 10.0},
    {"pan -1 is taken", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 0,
     {-1.0, 0.5, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 0, -1.0, 0.5, 2.0},
    {"negative tilt and low zoom", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 2,
     {0.7, -3.0, 0.2, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 2, 0.7, 0.0, 1.0},
    {"not the current view", POSITION_CEILING, VIEW_360_3RECT, VIEW_QUAD, 1,
     {0.3, 0.5, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_NOT_CURRENT_VIEW, Family::kComposite, 1, 0.25, 0.498, 1.66},
    {"quad index 4", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 4,
     {0.3, 0.5, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kComposite, 4, 0.0, 0.498, 1.66},
    {"quad index -1", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, -1,
     {0.3, 0.5, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kComposite, 3, 0.75, 0.498, 1.66},
    {"single rectangle is camera 7", POSITION_FLOOR, VIEW_SINGLE_RECTANGLE, VIEW_SINGLE_RECTANGLE, 0,
     {0.1, 0.2, 3.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 7, 0.1, 0.2, 3.0},
    {"single rectangle index 1", POSITION_CEILING, VIEW_SINGLE_RECTANGLE, VIEW_SINGLE_RECTANGLE, 1,
     {0.1, 0.2, 3.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kComposite, 7, 0.0, 0.498, 1.66},
    {"360 + 3: camera 4 + index", POSITION_CEILING, VIEW_360_3RECT, VIEW_360_3RECT, 2,
     {0.1, 0.2, 3.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 6, 0.1, 0.2, 3.0},
    {"360 + 3 index 3", POSITION_CEILING, VIEW_360_3RECT, VIEW_360_3RECT, 3,
     {0.1, 0.2, 3.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kComposite, 7, 0.0, 0.498, 1.66},
    {"360 + 8: camera 8 + index", POSITION_CEILING, VIEW_360_8RECT, VIEW_360_8RECT, 7,
     {0.1, 0.2, 3.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 15, 0.1, 0.2, 3.0},
    {"360 + 8 index 8", POSITION_CEILING, VIEW_360_8RECT, VIEW_360_8RECT, 8,
     {0.1, 0.2, 3.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kComposite, 15, 0.875, 0.498, 1.66},
    {"wall single rectangle", POSITION_WALL, VIEW_SINGLE_RECTANGLE, VIEW_SINGLE_RECTANGLE, 0,
     {0.6, 0.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 7, 0.6, 0.4, 2.0},
    {"wall quad moves nothing", POSITION_WALL, VIEW_QUAD, VIEW_QUAD, 0,
     {0.6, 0.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 0, 0.0, 0.498, 1.66},
    {"360 moves nothing", POSITION_CEILING, VIEW_360, VIEW_360, 0,
     {0.6, 0.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kComposite, 0, 0.0, 0.498, 1.66},
    {"panorama + 2: wall camera", POSITION_WALL, VIEW_PANORAMA_2RECT, VIEW_PANORAMA_2RECT, 1,
     {0.6, 1.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kWall, 1, 0.6, 1.0, 2.0},
    {"panorama + 2 index 2", POSITION_WALL, VIEW_PANORAMA_2RECT, VIEW_PANORAMA_2RECT, 2,
     {0.6, 0.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kWall, 2, 0.2, 0.35, 1.66},
    {"panorama + 3: wall camera 2 + index", POSITION_WALL, VIEW_PANORAMA_3RECT, VIEW_PANORAMA_3RECT, 2,
     {0.6, 0.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_SUCCESS, Family::kWall, 4, 0.6, 0.4, 2.0},
    {"panorama + 3 index 3", POSITION_WALL, VIEW_PANORAMA_3RECT, VIEW_PANORAMA_3RECT, 3,
     {0.6, 0.4, 2.0, 0, 0}, 1.0f, 10.0f, RESULT_INVALID_DISPLAY_INDEX, Family::kWall, 4, 0.8, 0.35, 1.66},
    {"zoom limits 8 > 4: low zoom", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 0,
     {0.1, 0.5, 1.0, 0, 0}, 8.0f, 4.0f, RESULT_SUCCESS, Family::kComposite, 0, 0.1, 0.5, 4.0},
    {"zoom limits 8 > 4: high zoom", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 0,
     {0.1, 0.5, 9.0, 0, 0}, 8.0f, 4.0f, RESULT_SUCCESS, Family::kComposite, 0, 0.1, 0.5, 4.0},
    {"zoom under 0.1 within the limits is kept", POSITION_CEILING, VIEW_QUAD, VIEW_QUAD, 0,
     {0.1, 0.5, 0.07, 0, 0}, 0.05f, 4.0f, RESULT_SUCCESS, Family::kComposite, 0, 0.1, 0.5, 1.66},
};
// clang-format on

TEST(SetPtzPosition, EdgeCases) {
    for (const PtzCase& c : kPtzCases) {
        // A new Host per row, because a move stays in the engine and would spoil the default
        // values that the refused rows expect.
        Host host;
        host.Show(c.position, c.current);
        ASSERT_EQ(host.dw.SetZoomLimits(c.zoomMin, c.zoomMax), RESULT_SUCCESS) << c.name;
        // Taken just before the call: a move may rewrite its own rectangle but must not change
        // whether the whole table counts as ready.
        const bool ready = host.e->remap.ready;
        // The call writes to the record it is given, so it gets a copy and the constant row stays
        // available for comparison.
        tagPTZ_VALUE request = c.request;
        EXPECT_EQ(host.dw.SetPtzPosition(c.called, c.index, &request), c.result) << c.name;
        // The host's record only loses its integers.
        EXPECT_EQ(request.pan, c.request.pan) << c.name;
        EXPECT_EQ(request.tilt, c.request.tilt) << c.name;
        EXPECT_EQ(request.zoom, c.request.zoom) << c.name;
        EXPECT_EQ(request.reserved1, 0) << c.name;
        EXPECT_EQ(request.reserved2, 0) << c.name;
        const tagPTZ_VALUE& camera = c.family == Family::kWall
                                         ? host.e->wallState.cameras[c.camera]
                                         : host.e->compositeState.cameras[c.camera];
        // Exact comparison is right here, since the values are stored or clamped rather than
        // computed, and the limits 1, 4 and 10 convert from float to double without loss.
        EXPECT_EQ(camera.pan, c.pan) << c.name;
        EXPECT_EQ(camera.tilt, c.tilt) << c.name;
        EXPECT_EQ(camera.zoom, c.zoom) << c.name;
        EXPECT_EQ(host.e->remap.ready, ready) << c.name;
    }
}

// The double panorama has an angle instead of cameras: panAngle = pan * 2 pi, so 0.25 gives pi / 2
// and -5 gives -10 pi. Indices 0 and 1 address the same angle, which is why a pan set through 1
// reads back through 0.
TEST(SetPtzPosition, DoublePanoramaTurnsWithoutRebuild) {
    Host host;
    host.Show(POSITION_CEILING, VIEW_DOUBLE_PANORAMA);
    auto& pano = host.e->panoramaState;
    tagPTZ_VALUE v{0.25, 7.0, 99.0, 3, 4};
    EXPECT_EQ(host.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 1, &v), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(pano.panAngle, dewarping::kPi / 2);
    // Different negative numbers in the fields, so that a field which the call leaves alone can be
    // told from one it writes.
    tagPTZ_VALUE got{-1, -2, -3, -4, -5};
    EXPECT_EQ(host.dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &got), RESULT_SUCCESS);
    EXPECT_EQ(got.pan, 0.25);
    EXPECT_EQ(got.tilt, -2);  // only the pan is reported
    EXPECT_EQ(got.reserved1, -4);
    EXPECT_EQ(host.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 2, &v), RESULT_INVALID_DISPLAY_INDEX);
    EXPECT_EQ(host.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, -1, &v), RESULT_INVALID_DISPLAY_INDEX);
    v.pan = -5.0;  // not a camera: no sanity floor
    EXPECT_EQ(host.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(pano.panAngle, -10 * dewarping::kPi);

    // Made current on a wall by a preset: the call succeeds and turns nothing.
    Host wall;
    wall.Show(POSITION_WALL, VIEW_SINGLE_PANORAMA);
    tagPTZ_VALUE records[4] = {};
    // Refused, yet the view becomes current. Without that, the calls below would answer
    // RESULT_NOT_CURRENT_VIEW instead of success.
    EXPECT_EQ(wall.dw.SetPreset(VIEW_DOUBLE_PANORAMA, records), RESULT_INVALID_INPUT);
    v.pan = 0.25;
    EXPECT_EQ(wall.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v), RESULT_SUCCESS);
    EXPECT_EQ(wall.e->panoramaState.panAngle, dewarping::kPi);
    got = {-1, -2, -3, -4, -5};
    EXPECT_EQ(wall.dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &got), RESULT_SUCCESS);
    // On a wall the read-back is as idle as the move: success, with the caller's record untouched.
    EXPECT_EQ(got.pan, -1);
}

TEST(GetPtzPosition, WritesTheCameraOrNothing) {
    Host host;
    host.Show(POSITION_CEILING, VIEW_QUAD);
    // Written straight into the engine with nonzero integers, because SetPtzPosition would clear
    // them and the test needs to see that all fields are copied out.
    host.e->compositeState.cameras[2] = {0.4, 0.3, 2.5, 11, 12};
    tagPTZ_VALUE got{-1, -2, -3, -4, -5};
    EXPECT_EQ(host.dw.GetPtzPosition(VIEW_QUAD, 2, &got), RESULT_SUCCESS);
    EXPECT_EQ(got.pan, 0.4);
    EXPECT_EQ(got.reserved2, 12);

    const tagPTZ_VALUE untouched{-1, -2, -3, -4, -5};
    // Reading differs from moving here: SetPtzPosition answers RESULT_INVALID_DISPLAY_INDEX for 4
    // and -1, while this call reports success and writes nothing. A caller can notice a bad index
    // only by its unchanged record.
    for (int index : {4, -1, 100}) {
        got = untouched;
        EXPECT_EQ(host.dw.GetPtzPosition(VIEW_QUAD, index, &got), RESULT_SUCCESS) << index;
        EXPECT_EQ(got.pan, -1) << index;
        EXPECT_EQ(got.reserved1, -4) << index;
    }
    EXPECT_EQ(host.dw.GetPtzPosition(VIEW_360_3RECT, 0, &got), RESULT_NOT_CURRENT_VIEW);

    ASSERT_EQ(host.dw.SetViewType(VIEW_360), RESULT_SUCCESS);  // ceiling: writes nothing
    got = untouched;
    EXPECT_EQ(host.dw.GetPtzPosition(VIEW_360, 0, &got), RESULT_SUCCESS);
    EXPECT_EQ(got.zoom, -3);

    Host wall;
    wall.Show(POSITION_WALL, VIEW_360);
    EXPECT_EQ(wall.dw.GetPtzPosition(VIEW_360, 0, &got), RESULT_SUCCESS);
    // The 360 view has no camera to report. On a wall the record is filled with -99, whereas on
    // the ceiling, just above, it is left as it was.
    EXPECT_EQ(got.pan, -99.0);
    EXPECT_EQ(got.tilt, -99.0);
    EXPECT_EQ(got.zoom, -99.0);
    EXPECT_EQ(got.reserved1, -99);
    EXPECT_EQ(got.reserved2, -99);

    wall.Show(POSITION_WALL, VIEW_SINGLE_RECTANGLE);
    EXPECT_EQ(wall.dw.GetPtzPosition(VIEW_SINGLE_RECTANGLE, 0, &got), RESULT_SUCCESS);
    // Camera 7 starts at pan 0.5 on a wall, while the ceiling rows of kPtzCases find it at 0.0, so
    // the default depends on the mounting.
    EXPECT_EQ(got.pan, 0.5);
    EXPECT_EQ(got.zoom, 1.66);
    got = untouched;
    EXPECT_EQ(wall.dw.GetPtzPosition(VIEW_SINGLE_RECTANGLE, 1, &got), RESULT_SUCCESS);
    EXPECT_EQ(got.pan, -1);

    wall.Show(POSITION_WALL, VIEW_PANORAMA_2RECT);
    // Planted so that the check below proves the record came from wall camera 1 as a whole,
    // integers included.
    wall.e->wallState.cameras[1].reserved1 = 42;
    EXPECT_EQ(wall.dw.GetPtzPosition(VIEW_PANORAMA_2RECT, 1, &got), RESULT_SUCCESS);
    EXPECT_EQ(got.pan, 0.8);
    EXPECT_EQ(got.reserved1, 42);
}

TEST(ZoomLimits, BoundsAndDefaults) {
    Host host;
    float lo = 0, hi = 0;
    EXPECT_EQ(host.dw.GetZoomLimits(lo, hi), RESULT_SUCCESS);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 10.0f);
    struct Case {
        float lo, hi;
        DewarpResult result;
    };
    // The lower limit must be above 0 and the upper one at most 20, with 20 itself allowed. Their
    // order is not checked, so 8 and 4 are accepted as they stand.
    const Case cases[] = {{0.0f, 5.0f, RESULT_INVALID_INPUT}, {-1.0f, 5.0f, RESULT_INVALID_INPUT},
                          {0.5f, 20.0f, RESULT_SUCCESS},      {0.5f, 20.5f, RESULT_INVALID_INPUT},
                          {8.0f, 4.0f, RESULT_SUCCESS},       {2.0f, 30.0f, RESULT_INVALID_INPUT}};
    float wantLo = 1.0f, wantHi = 10.0f;
    for (const Case& c : cases) {
        EXPECT_EQ(host.dw.SetZoomLimits(c.lo, c.hi), c.result) << c.lo << " " << c.hi;
        // Follows the last accepted pair. The row {2, 30} comes after {8, 4} and must leave both
        // limits at 8 and 4: storing the valid 2 before refusing the 30 would fail here.
        if (c.result == RESULT_SUCCESS) wantLo = c.lo, wantHi = c.hi;
        EXPECT_EQ(host.dw.GetZoomLimits(lo, hi), RESULT_SUCCESS);
        EXPECT_EQ(lo, wantLo);
        EXPECT_EQ(hi, wantHi);
    }
    // The limits do not touch stored cameras.
    EXPECT_EQ(host.e->compositeState.cameras[0].zoom, 1.66);

    CDewarping none;
    EXPECT_EQ(none.SetZoomLimits(1, 2), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.GetZoomLimits(lo, hi), RESULT_NOT_INITIALIZED);
}

TEST(PtzCalls, NullRecordsAreRefusedWithoutChange) {
    Host host;
    host.Show(POSITION_CEILING, VIEW_QUAD);
    // A copy of the whole engine, not a reference, so that it keeps the state from before the
    // refused calls.
    const DewarpEngine before = *host.e;
    EXPECT_EQ(host.dw.SetPtzPosition(VIEW_QUAD, 0, nullptr), RESULT_NULL_POINTER);
    EXPECT_EQ(host.dw.GetPtzPosition(VIEW_QUAD, 0, nullptr), RESULT_NULL_POINTER);
    // The null check has to come before the view is switched. Otherwise the refused preset would
    // leave VIEW_360_8RECT current, and the viewType check below would fail.
    EXPECT_EQ(host.dw.SetPreset(VIEW_360_8RECT, nullptr), RESULT_NULL_POINTER);
    EXPECT_EQ(host.e->viewType, before.viewType);
    EXPECT_EQ(host.e->remap.ready, before.remap.ready);
    EXPECT_EQ(host.e->compositeState.cameras[0].pan, before.compositeState.cameras[0].pan);

    eView view = VIEW_360;
    EXPECT_EQ(host.dw.GetPreset(view, nullptr), RESULT_SUCCESS);  // reports the view only
    EXPECT_EQ(view, VIEW_QUAD);

    CDewarping none;
    tagPTZ_VALUE v{};
    EXPECT_EQ(none.SetPtzPosition(VIEW_QUAD, 0, &v), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.GetPtzPosition(VIEW_QUAD, 0, &v), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.SetPreset(VIEW_QUAD, &v), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.GetPreset(view, &v), RESULT_NOT_INITIALIZED);
}

// Records with distinct, unclamped values: presets store them whole.
std::vector<tagPTZ_VALUE> Records(int n, double base) {
    std::vector<tagPTZ_VALUE> r;
    // Record 1 of Records(2, 0.5) is {1.5, 4.0, 41.0, 101, -101}. Tilts from 3 and zooms from 40
    // up lie beyond what a move would store, so a preset that clamped them would not round-trip.
    for (int i = 0; i < n; ++i) r.push_back({base + i, 3.0 + i, 40.0 + i, 100 + i, -100 - i});
    return r;
}

TEST(Presets, RoundTripEveryViewThatHasThem) {
    struct Case {
        ePosition position;
        eView view;
        Family family;
        // The block of cameras the view owns within its array: first is the camera that receives
        // record 0, and record i goes to camera first + i.
        int first, count;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, Family::kComposite, 0, 4},
        {POSITION_FLOOR, VIEW_SINGLE_RECTANGLE, Family::kComposite, 7, 1},
        {POSITION_CEILING, VIEW_360_3RECT, Family::kComposite, 4, 3},
        {POSITION_CEILING, VIEW_360_8RECT, Family::kComposite, 8, 8},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, Family::kComposite, 7, 1},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, Family::kWall, 0, 2},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, Family::kWall, 2, 3},
    };
    for (const Case& c : cases) {
        Host host;
        host.Show(c.position, VIEW_360);
        // Set by hand so that finding it false after the preset can only be the preset's doing.
        // The whole table has to be laid out again because the view and several cameras may have
        // changed.
        host.e->remap.ready = true;
        // The base depends on the view, so the expected pans differ from view to view as well as
        // from record to record.
        const std::vector<tagPTZ_VALUE> records = Records(c.count, 0.01 * c.view);
        ASSERT_EQ(host.dw.SetPreset(c.view, records.data()), RESULT_SUCCESS) << c.view;
        EXPECT_EQ(host.e->viewType, c.view);
        EXPECT_FALSE(host.e->remap.ready);
        const tagPTZ_VALUE* cameras =
            c.family == Family::kWall ? host.e->wallState.cameras : host.e->compositeState.cameras;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(cameras[c.first + i].pan, records[i].pan) << c.view << " " << i;
            EXPECT_EQ(cameras[c.first + i].tilt, records[i].tilt) << c.view << " " << i;
            EXPECT_EQ(cameras[c.first + i].reserved2, records[i].reserved2) << c.view << " " << i;
        }
        // One record more than the view has. The -1 in the last one must survive, which shows that
        // GetPreset stops at the view's own count.
        std::vector<tagPTZ_VALUE> back(c.count + 1, tagPTZ_VALUE{-1, -1, -1, -1, -1});
        eView view = VIEW_360;
        ASSERT_EQ(host.dw.GetPreset(view, back.data()), RESULT_SUCCESS);
        EXPECT_EQ(view, c.view);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(back[i].pan, records[i].pan) << c.view << " " << i;
            EXPECT_EQ(back[i].zoom, records[i].zoom) << c.view << " " << i;
            EXPECT_EQ(back[i].reserved1, records[i].reserved1) << c.view << " " << i;
        }
        EXPECT_EQ(back[c.count].pan, -1) << "past the view's records";
    }
}

TEST(Presets, ViewsWithoutCameras) {
    Host host;
    host.Show(POSITION_CEILING, VIEW_QUAD);
    std::vector<tagPTZ_VALUE> records = Records(8, 0.5);

    // Refused views still become current, with a stale table.
    for (eView view : {VIEW_360, VIEW_SINGLE_PANORAMA, VIEW_DOUBLE_PANORAMA}) {
        // Raised again for each view, since the preset before it has already cleared the flag.
        host.e->remap.ready = true;
        EXPECT_EQ(host.dw.SetPreset(view, records.data()), RESULT_INVALID_INPUT) << view;
        eView got;
        EXPECT_EQ(host.dw.GetViewType(got), RESULT_SUCCESS);
        EXPECT_EQ(got, view);
        EXPECT_FALSE(host.e->remap.ready);
    }
    // Current view is the double panorama now: four records, pan in the first.
    host.e->panoramaState.panAngle = dewarping::kPi / 2;
    std::vector<tagPTZ_VALUE> back(5, tagPTZ_VALUE{-1, -1, -1, -1, -1});
    eView view;
    EXPECT_EQ(host.dw.GetPreset(view, back.data()), RESULT_SUCCESS);
    // The angle pi / 2 divided by 2 pi. Only record 0 carries a pan; the remaining fields of the
    // four records are written as zeros, and the fifth record stays at -1.
    EXPECT_EQ(back[0].pan, 0.25);
    EXPECT_EQ(back[0].tilt, 0.0);
    EXPECT_EQ(back[0].reserved1, 0);
    EXPECT_EQ(back[3].zoom, 0.0);
    EXPECT_EQ(back[4].pan, -1);

    for (eView v : {VIEW_360, VIEW_SINGLE_PANORAMA}) {
        host.e->viewType = v;
        // The refusal still reports the view: it is written before the records are considered, so
        // the caller learns which view had none to give.
        EXPECT_EQ(host.dw.GetPreset(view, back.data()), RESULT_INVALID_INPUT) << v;
        EXPECT_EQ(view, v);
    }

    // Wall mounting: composite views other than the single rectangle copy nothing.
    Host wall;
    wall.Show(POSITION_WALL, VIEW_360);
    // Has to be a copy. A reference would follow a change made by the preset, and the comparison
    // below could never fail.
    const tagPTZ_VALUE quad0 = wall.e->compositeState.cameras[0];
    EXPECT_EQ(wall.dw.SetPreset(VIEW_QUAD, records.data()), RESULT_SUCCESS);
    EXPECT_EQ(wall.e->compositeState.cameras[0].pan, quad0.pan);
    back.assign(5, tagPTZ_VALUE{-1, -1, -1, -1, -1});
    EXPECT_EQ(wall.dw.GetPreset(view, back.data()), RESULT_SUCCESS);
    EXPECT_EQ(back[0].pan, -1);

    // No view yet (-1): nothing copied, success.
    Host fresh;
    // This Host never called Show, so no view was chosen. The -1 comes back through an eView,
    // which is why it is cast to int for the check.
    EXPECT_EQ(fresh.dw.GetPreset(view, back.data()), RESULT_SUCCESS);
    EXPECT_EQ(static_cast<int>(view), -1);
    EXPECT_EQ(back[0].pan, -1);
}

TEST(Presets, EightRectanglesNeedAnAcceptedViewFirst) {
    std::vector<tagPTZ_VALUE> records = Records(8, 0.1);
    Host without;
    without.Show(POSITION_CEILING, VIEW_360, true);
    // SetPreset changes the current view but does not raise this flag, and Update asks for both.
    // The second host gets the flag from the accepted quad, so the same preset renders there.
    without.e->viewSet = false;  // as if no SetViewType had been accepted
    ASSERT_EQ(without.dw.SetPreset(VIEW_360_8RECT, records.data()), RESULT_SUCCESS);
    EXPECT_EQ(without.dw.Update(), RESULT_INVALID_VIEW_TYPE);

    Host with;
    with.Show(POSITION_CEILING, VIEW_QUAD);
    ASSERT_EQ(with.dw.SetPreset(VIEW_360_8RECT, records.data()), RESULT_SUCCESS);
    EXPECT_EQ(with.dw.Update(), RESULT_SUCCESS);
}

// Fills both table arrays with values that differ per entry.
void Mark(dewarping::RemapTable& t) {
    for (size_t i = 0; i < t.xTable.size(); ++i) {
        // Entry 5 becomes 36 in xTable and 17 in yTable. The largest table marked through a frame
        // of 1280 x 960 ends at 1228799 * 7 + 1 = 8601594, well inside 32 bits. Both arrays must
        // have the same length, as only xTable's is used as the bound.
        t.xTable[i] = static_cast<std::int32_t>(i * 7 + 1);
        t.yTable[i] = static_cast<std::int32_t>(i * 3 + 2);
    }
}

// Entries outside `rect` (of a table `width` wide) that differ, and entries
// inside that differ, between two tables.
struct TableDiff {
    long outside = 0, inside = 0;
};

// Compares entry by entry, so both tables must have the same size, and width must be the output
// width they were laid out for.
TableDiff Diff(const dewarping::RemapTable& a, const dewarping::RemapTable& b, int width,
               const dewarping::ViewRect& rect) {
    TableDiff d;
    for (size_t i = 0; i < a.xTable.size(); ++i) {
        // Entries run row by row. With a width of 1280, entry 1930 is row 1, column 650, which
        // lies inside the rectangle {640, 0, 640, 480}. The right and bottom edges are exclusive,
        // so neighbouring rectangles share no entry.
        const int row = static_cast<int>(i / width), col = static_cast<int>(i % width);
        const bool in = col >= rect.x && col < rect.x + rect.width && row >= rect.y &&
                        row < rect.y + rect.height;
        // An entry is a pair, so it counts once even if both of its coordinates changed.
        const bool changed = a.xTable[i] != b.xTable[i] || a.yTable[i] != b.yTable[i];
        (in ? d.inside : d.outside) += changed;
    }
    return d;
}

TEST(SetPtzPosition, RewritesOnlyTheMovedRectangle) {
    // Runs with both states of the flag, because the move must rebuild its rectangle either way
    // and must not turn a stale table into a ready one.
    for (bool ready : {true, false}) {
        // Ceiling quad: sub-view 1 is the top-right quarter.
        Host quad;
        quad.Show(POSITION_CEILING, VIEW_QUAD);
        // Known values throughout make a stray write outside the rectangle visible, which two
        // freshly built tables could hide by holding the same numbers.
        Mark(quad.e->remap);
        quad.e->remap.ready = ready;
        const dewarping::RemapTable before = quad.e->remap;
        tagPTZ_VALUE v{0.3, 1.7, 25.0, 0, 0};
        ASSERT_EQ(quad.dw.SetPtzPosition(VIEW_QUAD, 1, &v), RESULT_SUCCESS);
        TableDiff d = Diff(before, quad.e->remap, 1280, {640, 0, 640, 480});
        EXPECT_EQ(d.outside, 0);
        // Asks for some change rather than for all entries, since a rebuilt entry may happen to
        // equal its mark.
        EXPECT_GT(d.inside, 0);
        EXPECT_EQ(quad.e->compositeState.mapState.outlines[1].x.size(), 2u * (20 + 15) + 1);
        EXPECT_EQ(quad.e->remap.ready, ready);

        // An unchanged position costs nothing.
        const dewarping::RemapTable moved = quad.e->remap;
        // The request still says tilt 1.7 and zoom 25.0, which clamp to the stored 1.0 and 10.0,
        // so the repeated call asks for the position the camera already has.
        ASSERT_EQ(quad.dw.SetPtzPosition(VIEW_QUAD, 1, &v), RESULT_SUCCESS);
        EXPECT_EQ(quad.e->remap.xTable, moved.xTable);
        EXPECT_EQ(quad.e->remap.yTable, moved.yTable);

        // Wall panorama + 2: sub-view 1 is the lower right half.
        Host wall;
        wall.Show(POSITION_WALL, VIEW_PANORAMA_2RECT);
        Mark(wall.e->remap);
        wall.e->remap.ready = ready;
        const dewarping::RemapTable wallBefore = wall.e->remap;
        ASSERT_EQ(wall.dw.SetPtzPosition(VIEW_PANORAMA_2RECT, 1, &v), RESULT_SUCCESS);
        d = Diff(wallBefore, wall.e->remap, 1280, {640, 480, 640, 480});
        EXPECT_EQ(d.outside, 0);
        EXPECT_GT(d.inside, 0);
        // The engine keeps the rectangle laid out for the move. On 1280 x 960 the panorama takes
        // the upper 480 rows, and the two rectangles share the lower half at 640 columns each.
        const dewarping::ViewRect r = wall.e->wallState.subViewRect;
        EXPECT_EQ(r.x, 640);
        EXPECT_EQ(r.y, 480);
        EXPECT_EQ(r.width, 640);
        EXPECT_EQ(r.height, 480);
        EXPECT_EQ(wall.e->remap.ready, ready);
    }
}

// The moved rectangle comes out as the full layout builds it with the same
// camera, also in maximum-resolution mode where the columns are stretched.
TEST(SetPtzPosition, RebuildMatchesTheFullLayout) {
    struct Case {
        ePosition position;
        eView view;
        int index;
        int inW, inH;
        bool maxResolution;
        // The part of the 1280 x 960 output that belongs to the moved camera. For the single
        // rectangle it is the whole output, so the check for changes outside it has nothing to
        // look at there.
        dewarping::ViewRect rect;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, 3, 1280, 960, false, {640, 480, 640, 480}},
        {POSITION_FLOOR, VIEW_QUAD, 1, 1920, 1080, true, {640, 0, 640, 480}},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, 0, 1920, 1080, true, {0, 480, 640, 480}},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, 1280, 960, false, {0, 0, 1280, 960}},
    };
    for (const Case& c : cases) {
        Host host(c.inW, c.inH, 1280, 960);
        // Switched on before the first frame, so the full layout and the later rebuild of one
        // rectangle work in the same mode.
        if (c.maxResolution) host.dw.SetCameraMaxResolution(2560, 2048);
        host.Show(c.position, c.view);
        ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS) << c.view;
        const dewarping::RemapTable before = host.e->remap;
        tagPTZ_VALUE v{0.35, 0.3, 2.5, 0, 0};
        ASSERT_EQ(host.dw.SetPtzPosition(c.view, c.index, &v), RESULT_SUCCESS);
        const dewarping::RemapTable moved = host.e->remap;
        EXPECT_GT(Diff(before, moved, 1280, c.rect).inside, 0) << c.view;
        EXPECT_EQ(Diff(before, moved, 1280, c.rect).outside, 0) << c.view;
        // Forces the next Update to lay out the whole table from the stored cameras, the moved one
        // included. If the flag stayed set, the comparison below could simply meet the entries the
        // move had written.
        host.e->remap.ready = false;
        ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS);
        EXPECT_EQ(Diff(moved, host.e->remap, 1280, c.rect).inside, 0) << c.view;
    }
}

TEST(SetPtzPosition, StoresButBuildsNothingWithoutGeometryOrRoom) {
    tagPTZ_VALUE v{0.6, 0.4, 2.0, 0, 0};
    // No frames accepted yet.
    Host none;
    // No frames are handed over, so the table is still empty and Mark finds nothing to fill. The
    // comparison then shows that the move did not size the table either.
    none.Show(POSITION_WALL, VIEW_PANORAMA_2RECT, false);
    Mark(none.e->remap);
    const dewarping::RemapTable before = none.e->remap;
    EXPECT_EQ(none.dw.SetPtzPosition(VIEW_PANORAMA_2RECT, 0, &v), RESULT_SUCCESS);
    EXPECT_EQ(none.e->wallState.cameras[0].pan, 0.6);
    EXPECT_EQ(none.e->remap.xTable, before.xTable);

    // An output larger than the table.
    Host big(2560, 2048);
    // 2560 x 2048 is accepted as an output but exceeds the table limit of 2048 x 1536, so the
    // rectangle cannot be built. The camera must be stored all the same.
    big.Show(POSITION_WALL, VIEW_PANORAMA_2RECT);
    Mark(big.e->remap);
    const dewarping::RemapTable bigBefore = big.e->remap;
    EXPECT_EQ(big.dw.SetPtzPosition(VIEW_PANORAMA_2RECT, 1, &v), RESULT_SUCCESS);
    EXPECT_EQ(big.e->wallState.cameras[1].pan, 0.6);
    EXPECT_EQ(big.e->remap.xTable, bigBefore.xTable);
    EXPECT_EQ(big.e->remap.yTable, bigBefore.yTable);
}

// Puts one obstacle after another in the way: missing frames, then no accepted view, then a wrong
// index. The last call shows that a missing engine is reported even though nothing else was set
// up.
TEST(GetBorderPoints, ChecksInOrder) {
    float xs[4], ys[4];
    int count = -7;
    Host host;
    EXPECT_EQ(host.dw.GetBorderPoints(0, 4, xs, ys, count), RESULT_INVALID_INPUT);  // no frames
    host.Show(POSITION_CEILING, VIEW_QUAD, true);
    // Cleared by hand, because Show has already had a view accepted. The frames are in place by
    // now, so only this flag can cause the refusal.
    host.e->viewSet = false;
    EXPECT_EQ(host.dw.GetBorderPoints(0, 4, xs, ys, count), RESULT_INVALID_VIEW_TYPE);
    host.e->viewSet = true;
    EXPECT_EQ(host.dw.GetBorderPoints(-1, 4, xs, ys, count), RESULT_INVALID_DISPLAY_INDEX);
    EXPECT_EQ(host.dw.GetBorderPoints(4, 4, xs, ys, count), RESULT_INVALID_DISPLAY_INDEX);
    EXPECT_EQ(count, -7);  // the refusals before the copy leave count alone

    struct Case {
        ePosition position;
        eView view;
        int index;
        DewarpResult result;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_360_3RECT, 3, RESULT_INVALID_DISPLAY_INDEX},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 0, RESULT_INVALID_VIEW_TYPE},
        {POSITION_CEILING, VIEW_360, 0, RESULT_INVALID_VIEW_TYPE},
        {POSITION_CEILING, VIEW_PANORAMA_2RECT, 0, RESULT_INVALID_VIEW_TYPE},
        {POSITION_CEILING, VIEW_360_8RECT, 8, RESULT_INVALID_DISPLAY_INDEX},
        {POSITION_WALL, VIEW_SINGLE_PANORAMA, 0, RESULT_INVALID_VIEW_TYPE},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, 2, RESULT_INVALID_DISPLAY_INDEX},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, 3, RESULT_INVALID_DISPLAY_INDEX},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 1, RESULT_INVALID_DISPLAY_INDEX},
        {POSITION_WALL, VIEW_QUAD, 0, RESULT_INVALID_VIEW_TYPE},
    };
    for (const Case& c : cases) {
        Host h;
        h.Show(c.position, c.view);
        // Reset before the call so that a row which wrote the count cannot pass on the value left
        // by the row before it.
        count = -7;
        EXPECT_EQ(h.dw.GetBorderPoints(c.index, 4, xs, ys, count), c.result)
            << c.position << "/" << c.view << "/" << c.index;
        EXPECT_EQ(count, -7);
    }
    host.e->position = 3;  // no call can store this; the query still guards it
    EXPECT_EQ(host.dw.GetBorderPoints(0, 4, xs, ys, count), RESULT_INVALID_CAMERA_POSITION);

    CDewarping noEngine;
    EXPECT_EQ(noEngine.GetBorderPoints(0, 4, xs, ys, count), RESULT_NOT_INITIALIZED);
}

// An outline as the builder records it: 2 (c + r) + 1 points.
void FillOutline(dewarping::SubViewOutline& o, int points, float base) {
    o.x.clear();
    o.y.clear();
    for (int i = 0; i < points; ++i) {
        // x rises while y falls, so swapped arrays would be noticed: with base 100, point 70 is
        // (170, 30).
        o.x.push_back(base + i);
        o.y.push_back(base - i);
    }
}

TEST(GetBorderPoints, CopiesUpToCapacity) {
    Host host(640, 480);
    host.Show(POSITION_CEILING, VIEW_QUAD);
    // Planted rather than built, so the expected points are known exactly. The length is that of a
    // real outline of 20 x 15 tiles, 2 * 35 + 1 = 71.
    FillOutline(host.e->compositeState.mapState.outlines[1], 2 * (20 + 15) + 1, 100.0f);
    std::vector<float> xs(100, -1.0f), ys(100, -1.0f);
    int count = -7;
    EXPECT_EQ(host.dw.GetBorderPoints(1, 100, xs.data(), ys.data(), count), RESULT_SUCCESS);
    EXPECT_EQ(count, 71);
    EXPECT_EQ(xs[70], 170.0f);
    EXPECT_EQ(ys[70], 30.0f);
    EXPECT_EQ(xs[71], -1.0f);

    xs.assign(100, -1.0f);
    // Too little room is not an error: the first 50 of the 71 points are copied and count says 50.
    // A count equal to the capacity therefore may mean that the outline was cut short.
    EXPECT_EQ(host.dw.GetBorderPoints(1, 50, xs.data(), ys.data(), count), RESULT_SUCCESS);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(xs[49], 149.0f);
    EXPECT_EQ(xs[50], -1.0f);

    xs.assign(100, -1.0f);
    // With no room nothing can be copied. The call answers as for an outline that was never built,
    // and it sets count to 0 instead of leaving it alone.
    for (int capacity : {0, -5}) {
        count = -7;
        EXPECT_EQ(host.dw.GetBorderPoints(1, capacity, xs.data(), ys.data(), count),
                  RESULT_INVALID_DISPLAY_INDEX)
            << capacity;
        EXPECT_EQ(count, 0) << capacity;
        EXPECT_EQ(xs[0], -1.0f) << capacity;
    }
    count = -7;  // never built
    EXPECT_EQ(host.dw.GetBorderPoints(2, 100, xs.data(), ys.data(), count),
              RESULT_INVALID_DISPLAY_INDEX);
    EXPECT_EQ(count, 0);

    // Null arrays: refused before anything is written, unless nothing would be.
    count = -7;
    EXPECT_EQ(host.dw.GetBorderPoints(1, 10, nullptr, ys.data(), count), RESULT_NULL_POINTER);
    EXPECT_EQ(host.dw.GetBorderPoints(1, 10, xs.data(), nullptr, count), RESULT_NULL_POINTER);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(host.dw.GetBorderPoints(1, 0, nullptr, nullptr, count), RESULT_INVALID_DISPLAY_INDEX);
    EXPECT_EQ(count, 0);
}

TEST(GetBorderPoints, EachViewReadsItsOwnOutlines) {
    struct Case {
        ePosition position;
        eView view;
        int index;
        Family family;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, 3, Family::kComposite},
        {POSITION_CEILING, VIEW_SINGLE_RECTANGLE, 0, Family::kComposite},
        {POSITION_FLOOR, VIEW_360_3RECT, 2, Family::kComposite},
        {POSITION_CEILING, VIEW_360_8RECT, 7, Family::kComposite},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, Family::kComposite},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, 1, Family::kWall},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, 2, Family::kWall},
    };
    for (const Case& c : cases) {
        Host host(640, 480);
        host.Show(c.position, c.view);
        // Both states get an outline under the same number but with different lengths and start
        // values, so count and xs[0] tell which one was read. Outlines go by sub-view index, not
        // by camera number: sub-view 7 of 360 + 8 uses camera 15 but outline 7.
        FillOutline(host.e->compositeState.mapState.outlines[c.index], 9, 1.0f);
        FillOutline(host.e->wallState.mapState.outlines[c.index], 5, 2.0f);
        float xs[16], ys[16];
        int count = 0;
        EXPECT_EQ(host.dw.GetBorderPoints(c.index, 16, xs, ys, count), RESULT_SUCCESS) << c.view;
        EXPECT_EQ(count, c.family == Family::kWall ? 5 : 9) << c.view;
        EXPECT_EQ(xs[0], c.family == Family::kWall ? 2.0f : 1.0f) << c.view;
    }
}

TEST(GetBorderPoints, FollowsTheBuildOfAMovedCamera) {
    // 640 x 480 quad: 320 x 240 rectangles, grid step 16, 20 x 15 tiles.
    Host host(640, 480);
    host.Show(POSITION_CEILING, VIEW_QUAD);
    tagPTZ_VALUE v{0.3, 0.4, 2.0, 0, 0};
    // The move alone records the outline, since no Update has run on this host. 320 / 16 = 20 and
    // 240 / 16 = 15 tiles give 2 * (20 + 15) + 1 = 71 points.
    ASSERT_EQ(host.dw.SetPtzPosition(VIEW_QUAD, 1, &v), RESULT_SUCCESS);
    std::vector<float> xs(100), ys(100);
    int count = 0;
    EXPECT_EQ(host.dw.GetBorderPoints(1, 100, xs.data(), ys.data(), count), RESULT_SUCCESS);
    EXPECT_EQ(count, 71);
    EXPECT_EQ(xs[0], xs[70]);  // closed: ends on its first point
    EXPECT_EQ(ys[0], ys[70]);
}

// A point in output pixels and the answer expected for it. In kWorkedPoints only x and y matter,
// because Worked supplies the answers.
struct PointCase {
    int x, y, index;
};

// (100, 100), (700, 100), (640, 100), (100, 500), (1279, 959), (100, 960),
// (1280, 500), (-1, -1) on a 1280 x 960 output.
const PointCase kWorkedPoints[] = {{100, 100, 0},  {700, 100, 0}, {640, 100, 0},  {100, 500, 0},
                                   {1279, 959, 0}, {100, 960, 0}, {1280, 500, 0}, {-1, -1, 0}};

void ExpectIndices(ePosition position, eView view, const std::vector<PointCase>& points) {
    Host host;
    host.Show(position, view);
    // Show does not report whether a view reached through a preset became current, so this stops
    // the test before points are checked against the wrong layout.
    ASSERT_EQ(host.e->viewType, view);
    for (const PointCase& p : points) {
        EXPECT_EQ(host.dw.GetSubViewIndex(p.x, p.y), p.index)
            << "view " << view << " at " << p.x << "," << p.y;
    }
}

std::vector<PointCase> Worked(std::vector<int> answers) {
    std::vector<PointCase> v;
    for (size_t i = 0; i < answers.size(); ++i) {
        // Pairs answers with points by position, so an answer list must follow the order of
        // kWorkedPoints and hold no more than its eight entries.
        v.push_back({kWorkedPoints[i].x, kWorkedPoints[i].y, answers[i]});
    }
    return v;
}

// In the 3 x 3 layout the middle cell is the 360 picture and answers -1, so cells after it count
// one less: (900, 400) is in column 900 / 426 = 2 and row 400 / 320 = 1, which is cell 5 and
// therefore index 4.
TEST(GetSubViewIndex, PointTablesForEveryView) {
    // Cells of 640 x 480 counted row by row: (100, 500) is row 1, column 0, hence 2. Points at x =
    // 1280 or at negative coordinates give 1001, while y = 960 gives -1.
    ExpectIndices(POSITION_CEILING, VIEW_QUAD, Worked({0, 1, 1, 2, 3, -1, 1001, 1001}));
    // The quad's answers less one, because the first quarter belongs to the 360 picture: (640,
    // 100) is 1 - 1 = 0, and (100, 960) becomes -2.
    ExpectIndices(POSITION_CEILING, VIEW_360_3RECT, Worked({-1, 0, 0, 1, 2, -2, 1001, 1001}));
    // Less two this time, since the panorama covers both upper quarters: (1279, 959) is 3 - 2 = 1,
    // and (100, 960) becomes -3.
    ExpectIndices(POSITION_WALL, VIEW_PANORAMA_2RECT, Worked({-2, -1, -1, 0, 1, -3, 1001, 1001}));
    // One rectangle fills the output, so points just past the right or bottom edge still answer 0
    // and only the negative point gives 1001.
    ExpectIndices(POSITION_CEILING, VIEW_SINGLE_RECTANGLE, Worked({0, 0, 0, 0, 0, 0, 0, 1001}));
    ExpectIndices(POSITION_WALL, VIEW_SINGLE_RECTANGLE, Worked({0, 0, 0, 0, 0, 0, 0, 1001}));
    for (eView v : {VIEW_360, VIEW_DOUBLE_PANORAMA}) {
        ExpectIndices(POSITION_CEILING, v, Worked({-1, -1, -1, -1, -1, -1, -1, 1001}));
    }
    ExpectIndices(POSITION_WALL, VIEW_SINGLE_PANORAMA, Worked({-1, -1, -1, -1, -1, -1, -1, 1001}));
    // 3 x 3 cells of 426 x 320; columns 1278 and 1279 belong to no cell.
    ExpectIndices(POSITION_CEILING, VIEW_360_8RECT,
                  {{0, 0, 0},
                   {425, 319, 0},
                   {426, 0, 1},
                   {852, 0, 2},
                   {1277, 100, 2},
                   {1278, 100, -1},
                   {0, 320, 3},
                   {500, 400, -1},
                   {900, 400, 4},
                   {0, 640, 5},
                   {426, 959, 6},
                   {1000, 959, 7},
                   {1279, 959, -1},
                   {10, 960, -1},
                   {1280, 10, 1001},
                   {-1, 500, 1001},
                   {-1, -1, 1001}});
    // Panorama over three 426 x 480 rectangles.
    ExpectIndices(POSITION_WALL, VIEW_PANORAMA_3RECT,
                  {{100, 100, -1},
                   {1279, 479, -1},
                   {100, 480, 0},
                   {426, 500, 1},
                   {852, 959, 2},
                   {1277, 959, 2},
                   {1278, 600, -1},
                   {100, 960, -1},
                   {1280, 600, 1001},
                   {-1, -1, 1001}});
}

TEST(GetSubViewIndex, RefusedWithoutEngineOrView) {
    CDewarping none;
    EXPECT_EQ(none.GetSubViewIndex(0, 0), static_cast<int>(RESULT_NOT_INITIALIZED));
    Host host;
    // Frames are set but no view, so the answer is 1001, the same number that points off the
    // picture get; it is not one of the result codes.
    EXPECT_EQ(host.dw.SetInputParams(&host.inBuf), RESULT_SUCCESS);
    EXPECT_EQ(host.dw.SetOutputParams(&host.outBuf), RESULT_SUCCESS);
    EXPECT_EQ(host.dw.GetSubViewIndex(10, 10), 1001);  // no view yet (-1)
}

// The call works from its arguments alone. On a 640 x 480 input with centre (320, 240), the first
// and last points both lie 40 pixels from the centre, and their tilts add up to 1: 0.3645 on the
// ceiling and 0.6355 on the floor.
TEST(GetPanTiltByInputXY, NeedsNoEngine) {
    CDewarping none;
    // Start values outside the expected results, so outputs that were never written would fail the
    // checks.
    double pan = -1, tilt = -1;
    none.GetPanTiltByInputXY(640, 480, 360, 240, POSITION_CEILING, 1.0, pan, tilt);
    EXPECT_EQ(pan, 0.25);
    EXPECT_NEAR(tilt, 0.3645, 1e-4);
    // 100 pixels right of the centre on the middle row: only the pan moves away from the middle,
    // and the tilt is exactly 0.5.
    none.GetPanTiltByInputXY(640, 480, 420, 240, POSITION_WALL, 1.0, pan, tilt);
    EXPECT_NEAR(pan, 0.9204, 1e-4);
    EXPECT_EQ(tilt, 0.5);
    none.GetPanTiltByInputXY(640, 480, 320, 280, POSITION_FLOOR, 1.0, pan, tilt);
    EXPECT_EQ(pan, 1.0);
    EXPECT_NEAR(tilt, 0.6355, 1e-4);
}

}  // namespace
