/*
 * Checks the camera arithmetic in three stages: which cameras a view owns, how a request is
 * clamped, and which of its parts a camera takes over. ClampRequest limits tilt and zoom but lets
 * any pan through; UpdateCamera then refuses a pan or zoom below its floor and reports whether
 * anything changed. The last test covers the conversion between pan and angle.
 */
#include "views/ptz.h"

#include <gtest/gtest.h>

#include "dewarping.h"
#include "layouts/layout_queries.h"

namespace {

using dewarping::CameraRange;

TEST(CameraRanges, EveryViewAndMounting) {
    struct Case {
        int position, view, first, count;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, 0, 4},
        {POSITION_FLOOR, VIEW_QUAD, 0, 4},
        {POSITION_CEILING, VIEW_SINGLE_RECTANGLE, 7, 1},
        {POSITION_CEILING, VIEW_360_3RECT, 4, 3},
        {POSITION_FLOOR, VIEW_360_8RECT, 8, 8},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 7, 1},
        {POSITION_WALL, VIEW_QUAD, 0, 0},
        {POSITION_WALL, VIEW_360_8RECT, 0, 0},
        {POSITION_CEILING, VIEW_360, 0, 0},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 0, 0},
        {POSITION_CEILING, VIEW_PANORAMA_2RECT, 0, 0},
        {POSITION_CEILING, -1, 0, 0},
        {7, VIEW_QUAD, 0, 0},
    };
    for (const Case& c : cases) {
        const CameraRange r = dewarping::CompositeCameraRange(c.position, c.view);
        EXPECT_EQ(r.count, c.count) << c.position << "/" << c.view;
        // An empty range promises nothing about its first index, so that is compared only when
        // there are cameras.
        if (c.count > 0) {
            EXPECT_EQ(r.first, c.first) << c.position << "/" << c.view;
        }
    }
    EXPECT_EQ(dewarping::WallCameraRange(VIEW_PANORAMA_2RECT).first, 0);
    EXPECT_EQ(dewarping::WallCameraRange(VIEW_PANORAMA_2RECT).count, 2);
    // The two wall views use separate cameras, 0 to 1 and 2 to 4, so aiming one view leaves the
    // other alone.
    EXPECT_EQ(dewarping::WallCameraRange(VIEW_PANORAMA_3RECT).first, 2);
    EXPECT_EQ(dewarping::WallCameraRange(VIEW_PANORAMA_3RECT).count, 3);
    EXPECT_EQ(dewarping::WallCameraRange(VIEW_QUAD).count, 0);

    const CameraRange quad{0, 4};
    EXPECT_TRUE(dewarping::ContainsIndex(quad, 0));
    EXPECT_TRUE(dewarping::ContainsIndex(quad, 3));
    EXPECT_FALSE(dewarping::ContainsIndex(quad, 4));
    EXPECT_FALSE(dewarping::ContainsIndex(quad, -1));
}

TEST(ClampRequest, ZoomThenTiltPanUntouched) {
    struct Case {
        double pan, tilt, zoom;
        float zmin, zmax;
        double wantTilt, wantZoom;
    };
    const Case cases[] = {
        {0.3, 1.7, 25.0, 1.0f, 10.0f, 1.0, 10.0},
        {0.3, -0.2, 0.5, 1.0f, 10.0f, 0.0, 1.0},
        {0.3, 0.4, 3.0, 1.0f, 10.0f, 0.4, 3.0},
        {0.3, 0.4, 3.0, 8.0f, 4.0f, 0.4, 4.0},  // min > max: max wins
        {0.3, 0.4, 9.0, 8.0f, 4.0f, 0.4, 4.0},
    };
    // The lower limit is applied first: with limits 8 and 4, a zoom of 3 rises to 8 and then drops
    // to 4.
    for (const Case& c : cases) {
        const tagPTZ_VALUE v =
            dewarping::ClampRequest({c.pan, c.tilt, c.zoom, 5, 6}, c.zmin, c.zmax);
        EXPECT_EQ(v.pan, c.pan);
        EXPECT_EQ(v.tilt, c.wantTilt);
        EXPECT_EQ(v.zoom, c.wantZoom);
    }
    EXPECT_EQ(dewarping::ClampRequest({-5.0, 0.5, 2.0, 0, 0}, 1.0f, 10.0f).pan, -5.0);
}

TEST(UpdateCamera, ChangesOnlyWhatPassesItsFloor) {
    tagPTZ_VALUE c{0.25, 0.5, 2.0, 7, 8};
    // The request's integers, 0 and 0, differ from the camera's 7 and 8, yet this does not count
    // as a change.
    EXPECT_FALSE(dewarping::UpdateCamera(c, {0.25, 0.5, 2.0, 0, 0}));  // unchanged: no rebuild

    // One refused part does not reject the rest: the pan is dropped, tilt and zoom are taken, and
    // the result is still true.
    EXPECT_TRUE(dewarping::UpdateCamera(c, {-5.0, 1.0, 10.0, 0, 0}));
    EXPECT_EQ(c.pan, 0.25);  // below a full turn backwards: kept
    EXPECT_EQ(c.tilt, 1.0);
    EXPECT_EQ(c.zoom, 10.0);
    EXPECT_EQ(c.reserved1, 7);  // the integers are the camera's own
    EXPECT_EQ(c.reserved2, 8);

    EXPECT_TRUE(dewarping::UpdateCamera(c, {-1.0, 1.0, 0.05, 0, 0}));
    EXPECT_EQ(c.pan, -1.0);   // exactly -1 passes
    EXPECT_EQ(c.zoom, 10.0);  // below 0.1: kept
    EXPECT_TRUE(dewarping::UpdateCamera(c, {-1.0, 1.0, 0.1, 0, 0}));
    EXPECT_EQ(c.zoom, 0.1);
}

TEST(PanAngle, RoundTripsThroughTheTurn) {
    EXPECT_DOUBLE_EQ(dewarping::PanAngleFromPan(0.25), dewarping::kPi / 2);
    EXPECT_EQ(dewarping::PanAngleFromPan(0.5), dewarping::kPi);
    // Pans outside one turn, such as -0.3 and 2.5, must come back as they were, so neither
    // conversion may wrap.
    for (double pan : {0.0, 0.25, 0.5, 0.7, 1.0, -0.3, 2.5}) {
        EXPECT_DOUBLE_EQ(dewarping::PanFromPanAngle(dewarping::PanAngleFromPan(pan)), pan);
    }
}

}  // namespace
