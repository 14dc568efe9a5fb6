// PTZ moves that arrive while a frame was refused: the camera is stored but
// its rectangle cannot be built then, so the next Update that can render
// must show the moved camera rather than the rectangle of its old direction.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "support/engine_access.h"

namespace {

using dewarping_test::EngineOf;

struct Host {
    Host()
        : in(static_cast<std::size_t>(640) * 480 * 3, 90),
          out(static_cast<std::size_t>(640) * 480 * 4, 0),
          inBuf{in.data(), 640, 480, 3},
          outBuf{out.data(), 640, 480, 4} {
        dw.Initialize();
    }
    void Start(ePosition position, eView view) {
        ASSERT_EQ(dw.SetCameraPosition(position), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetViewQuality(1), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetViewType(view), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    }
    std::vector<unsigned char> in, out;
    tagBuffer inBuf, outBuf;
    CDewarping dw;
};

struct RefusedFrameCase {
    const char* name;
    ePosition position;
    eView view;
    int subView;
    bool refuseInput;  // else the output is refused
};

void PrintTo(const RefusedFrameCase& c, std::ostream* os) { *os << c.name; }

class PtzWhileFrameRefused : public ::testing::TestWithParam<RefusedFrameCase> {};

TEST_P(PtzWhileFrameRefused, NextUpdateShowsTheMovedCamera) {
    const RefusedFrameCase& c = GetParam();
    tagPTZ_VALUE move{0.6, 0.4, 2.0, 0, 0};

    // Reference: the same move made while every frame is accepted.
    Host reference;
    reference.Start(c.position, c.view);
    tagPTZ_VALUE request = move;
    ASSERT_EQ(reference.dw.SetPtzPosition(c.view, c.subView, &request), RESULT_SUCCESS);
    ASSERT_EQ(reference.dw.Update(), RESULT_SUCCESS);

    Host host;
    host.Start(c.position, c.view);
    tagBuffer refused = c.refuseInput ? host.inBuf : host.outBuf;
    refused.pixels = nullptr;
    if (c.refuseInput) {
        ASSERT_EQ(host.dw.SetInputParams(&refused), RESULT_NULL_POINTER);
    } else {
        ASSERT_EQ(host.dw.SetOutputParams(&refused), RESULT_NULL_POINTER);
    }
    request = move;
    ASSERT_EQ(host.dw.SetPtzPosition(c.view, c.subView, &request), RESULT_SUCCESS);
    // The host hands the very same frames again: nothing about them changed.
    ASSERT_EQ(host.dw.SetInputParams(&host.inBuf), RESULT_SUCCESS);
    ASSERT_EQ(host.dw.SetOutputParams(&host.outBuf), RESULT_SUCCESS);
    ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS);

    const dewarping::RemapTable& got = EngineOf(host.dw)->remap;
    const dewarping::RemapTable& want = EngineOf(reference.dw)->remap;
    const std::size_t n = static_cast<std::size_t>(640) * 480;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (got.xTable[i] != want.xTable[i] || got.yTable[i] != want.yTable[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u) << c.name;
    EXPECT_EQ(host.out, reference.out) << c.name;
}

const RefusedFrameCase kRefusedFrameCases[] = {
    {"quad, input refused", POSITION_CEILING, VIEW_QUAD, 1, true},
    {"quad, output refused", POSITION_CEILING, VIEW_QUAD, 2, false},
    {"single rectangle, input refused", POSITION_FLOOR, VIEW_SINGLE_RECTANGLE, 0, true},
    {"360 + 3, output refused", POSITION_CEILING, VIEW_360_3RECT, 0, false},
    {"wall panorama + 2, input refused", POSITION_WALL, VIEW_PANORAMA_2RECT, 1, true},
    {"wall single rectangle, output refused", POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Views, PtzWhileFrameRefused, ::testing::ValuesIn(kRefusedFrameCases));

// The rectangle a PTZ move rebuilds after SetCameraMaxResolution switched the
// mode (which leaves the rest of the table as it was) is the one an engine in
// the new mode builds: effective width and stretch both follow the new mode.
TEST(PtzAfterModeSwitch, RebuiltRectangleFollowsTheNewMode) {
    const int inW = 1920, inH = 1080, outW = 1280, outH = 960;
    std::vector<unsigned char> in(static_cast<std::size_t>(inW) * inH * 3, 90);
    std::vector<unsigned char> out(static_cast<std::size_t>(outW) * outH * 4, 0);
    tagBuffer inBuf{in.data(), inW, inH, 3};
    tagBuffer outBuf{out.data(), outW, outH, 4};
    auto start = [&](CDewarping& dw, bool maxResolution) {
        dw.Initialize();
        ASSERT_EQ(dw.SetViewQuality(1), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetCameraMaxResolution(maxResolution ? 2560 : 0, maxResolution ? 2048 : 0),
                  RESULT_SUCCESS);
        ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    };
    for (const bool newMode : {false, true}) {
        CDewarping reference;
        start(reference, newMode);
        tagPTZ_VALUE move{0.3, 0.6, 2.0, 0, 0};
        ASSERT_EQ(reference.SetPtzPosition(VIEW_QUAD, 1, &move), RESULT_SUCCESS);

        CDewarping switched;
        start(switched, !newMode);
        ASSERT_EQ(switched.SetCameraMaxResolution(newMode ? 2560 : 0, newMode ? 2048 : 0),
                  RESULT_SUCCESS);
        move = {0.3, 0.6, 2.0, 0, 0};
        ASSERT_EQ(switched.SetPtzPosition(VIEW_QUAD, 1, &move), RESULT_SUCCESS);

        const dewarping::RemapTable& got = EngineOf(switched)->remap;
        const dewarping::RemapTable& want = EngineOf(reference)->remap;
        std::size_t differing = 0;
        for (int r = 0; r < outH / 2; ++r) {
            for (int c = outW / 2; c < outW; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * outW + c;
                if (got.xTable[i] != want.xTable[i] || got.yTable[i] != want.yTable[i]) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0u) << (newMode ? "switched on" : "switched off");
    }
}

}  // namespace

// A move made between two frames shows in the very next one, pixel for pixel
// as in an engine that had the camera there from the start: the packed words
// the pass reads follow the rebuilt rectangle, and so does a change of
// quality (other sampling rules) after it.
struct MoveCase {
    const char* name;
    ePosition position;
    eView view;
    int subView;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class PtzBetweenFrames : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PtzBetweenFrames, NextFrameEqualsAFreshEngine) {
    const MoveCase& c = GetParam();
    const int inW = 800, inH = 600, outW = 640, outH = 480;
    std::vector<unsigned char> in(static_cast<std::size_t>(inW) * inH * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    }
    tagBuffer inBuf{in.data(), inW, inH, 3};
    struct Stream {
        std::vector<unsigned char> out = std::vector<unsigned char>(640 * 480 * 4);
        tagBuffer outBuf{};
        CDewarping dw;
    };
    auto start = [&](Stream& s, int quality) {
        s.outBuf = tagBuffer{s.out.data(), outW, outH, 4};
        s.dw.Initialize();
        ASSERT_EQ(s.dw.SetCameraPosition(c.position), RESULT_SUCCESS);
        ASSERT_EQ(s.dw.SetViewQuality(quality), RESULT_SUCCESS);
        ASSERT_EQ(s.dw.SetViewType(c.view), RESULT_SUCCESS);
        ASSERT_EQ(s.dw.SetInputParams(&inBuf), RESULT_SUCCESS);
        ASSERT_EQ(s.dw.SetOutputParams(&s.outBuf), RESULT_SUCCESS);
    };
    for (int quality : {1, 0}) {
        Stream moved;
        start(moved, 1);
        ASSERT_EQ(moved.dw.Update(), RESULT_SUCCESS);
        const std::vector<unsigned char> before = moved.out;
        tagPTZ_VALUE move{0.35, 0.55, 1.7, 0, 0};
        ASSERT_EQ(moved.dw.SetPtzPosition(c.view, c.subView, &move), RESULT_SUCCESS);
        if (quality != 1) {
            ASSERT_EQ(moved.dw.SetViewQuality(quality), RESULT_SUCCESS);
        }
        ASSERT_EQ(moved.dw.Update(), RESULT_SUCCESS);

        Stream fresh;
        start(fresh, quality);
        move = {0.35, 0.55, 1.7, 0, 0};
        ASSERT_EQ(fresh.dw.SetPtzPosition(c.view, c.subView, &move), RESULT_SUCCESS);
        ASSERT_EQ(fresh.dw.Update(), RESULT_SUCCESS);

        EXPECT_NE(moved.out, before) << c.name;
        EXPECT_EQ(moved.out, fresh.out) << c.name << ", quality " << quality;
    }
}

const MoveCase kMoveCases[] = {
    {"quad", POSITION_CEILING, VIEW_QUAD, 2},
    {"floor single rectangle", POSITION_FLOOR, VIEW_SINGLE_RECTANGLE, 0},
    {"360 + 3", POSITION_CEILING, VIEW_360_3RECT, 1},
    {"wall panorama + 2", POSITION_WALL, VIEW_PANORAMA_2RECT, 1},
};

INSTANTIATE_TEST_SUITE_P(Views, PtzBetweenFrames, ::testing::ValuesIn(kMoveCases));
