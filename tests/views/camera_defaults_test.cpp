/*
 * Pins the cameras an engine starts with and which of them a change of mounting resets. Both tests
 * read the camera arrays directly through EngineOf, and the second also overwrites entries first,
 * so that a reset can be told from a kept value. Its steps share one object and build on each
 * other (floor, wall, wall again, ceiling), so their order matters.
 */
#include <gtest/gtest.h>

#include "dewarping.h"
#include "support/engine_access.h"

namespace {

using dewarping_test::EngineOf;

void ExpectCamera(const tagPTZ_VALUE& c, double pan, double tilt, double zoom) {
    EXPECT_EQ(c.pan, pan);
    EXPECT_EQ(c.tilt, tilt);
    EXPECT_EQ(c.zoom, zoom);
}

// The pans come in runs, one per view: 0 to 3 in quarter turns, 4 to 6 in thirds, 7 alone, 8 to 15
// in eighths.
const double kCompositePans[16] = {0.0,  0.25,  0.5,  0.75,  0.0,   0.33, 0.66, 0.0,
                                   0.0,  0.125, 0.25, 0.375, 0.5,   0.625, 0.75, 0.875};
const double kWallPans[5] = {0.2, 0.8, 0.2, 0.5, 0.8};

TEST(CameraDefaults, AfterInitialize) {
    CDewarping dw;
    dw.Initialize();
    const auto& e = *EngineOf(dw);
    for (int i = 0; i < 16; ++i) ExpectCamera(e.compositeState.cameras[i], kCompositePans[i], 0.498, 1.66);
    for (int i = 0; i < 5; ++i) ExpectCamera(e.wallState.cameras[i], kWallPans[i], 0.35, 1.66);
    EXPECT_EQ(e.compositeState.cameras[3].reserved1, 0);
}

TEST(CameraDefaults, PositionChangesResetTheirCameras) {
    CDewarping dw;
    dw.Initialize();
    auto& e = *EngineOf(dw);
    e.compositeState.cameras[1] = {0.3, 0.9, 4.0, 7, 8};
    e.wallState.cameras[2] = {0.1, 0.1, 3.0, 0, 0};

    ASSERT_EQ(dw.SetCameraPosition(POSITION_FLOOR), RESULT_SUCCESS);
    // The floor tilt mirrors the ceiling one: 1 - 0.498 = 0.502.
    for (int i = 0; i < 16; ++i) ExpectCamera(e.compositeState.cameras[i], kCompositePans[i], 0.502, 1.66);
    EXPECT_EQ(e.compositeState.cameras[1].reserved1, 7);  // the integers are not reset
    ExpectCamera(e.wallState.cameras[2], 0.1, 0.1, 3.0);  // not touched off the wall

    e.compositeState.cameras[1] = {0.3, 0.9, 4.0, 0, 0};
    ASSERT_EQ(dw.SetCameraPosition(POSITION_WALL), RESULT_SUCCESS);
    // Going to the wall resets composite camera 7, while camera 1, set just before, must survive.
    ExpectCamera(e.compositeState.cameras[7], 0.5, 0.5, 1.66);
    ExpectCamera(e.compositeState.cameras[1], 0.3, 0.9, 4.0);  // kept
    for (int i = 0; i < 5; ++i) ExpectCamera(e.wallState.cameras[i], kWallPans[i], 0.35, 1.66);

    e.wallState.cameras[0] = {0.9, 0.9, 2.0, 0, 0};
    ASSERT_EQ(dw.SetCameraPosition(POSITION_WALL), RESULT_SUCCESS);  // same position: no reset
    ExpectCamera(e.wallState.cameras[0], 0.9, 0.9, 2.0);

    ASSERT_EQ(dw.SetCameraPosition(POSITION_CEILING), RESULT_SUCCESS);
    for (int i = 0; i < 16; ++i) ExpectCamera(e.compositeState.cameras[i], kCompositePans[i], 0.498, 1.66);
    ExpectCamera(e.wallState.cameras[0], 0.9, 0.9, 2.0);  // wall cameras keep their values
}

}  // namespace
