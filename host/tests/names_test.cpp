/*
 * Checks the text side of choosing a view: names turned into enum values and back, the lists shown
 * to a user, camera counts, and the error text for a refused pair. Two tests need no engine; the
 * last drives a CDewarping through SetUpView(), both frames and Update().
 */
#include "names.h"

#include <gtest/gtest.h>

#include <string>

#include "gestures.h"

namespace dewarp_host {
namespace {

TEST(Names, EveryViewAndMountingReadsBackByItsName) {
    int n = 0;
    const ViewName* views = ViewNames(n);
    ASSERT_EQ(n, 9);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(views[i].view, static_cast<eView>(i));  // display order is eView's
        // Starting from VIEW_360 means every row but the first fails if the lookup returns true
        // without writing v.
        eView v = VIEW_360;
        ASSERT_TRUE(ViewByName(views[i].name, v));
        EXPECT_EQ(v, views[i].view);
        EXPECT_STREQ(NameOfView(v), views[i].name);
    }
    EXPECT_EQ(ViewNameList(),
              "360, panorama, double-panorama, quad, single, 360-3rect, panorama-2rect, "
              "360-8rect or panorama-3rect");
    EXPECT_EQ(PositionNameList(), "ceiling, floor or wall");
    eView v = VIEW_QUAD;
    EXPECT_FALSE(ViewByName("Quad", v));
    EXPECT_FALSE(ViewByName("", v));
    ePosition p = POSITION_CEILING;
    ASSERT_TRUE(PositionByName("wall", p));
    EXPECT_EQ(p, POSITION_WALL);
    EXPECT_FALSE(PositionByName("roof", p));
    // 42 lies outside eView, so the answer must be a printable placeholder, not null.
    EXPECT_STREQ(NameOfView(static_cast<eView>(42)), "?");
}

TEST(Names, TheViewsOfEachMountingAreTheLibrarys) {
    EXPECT_EQ(ViewsShownFor(POSITION_CEILING),
              "360, double-panorama, quad, single, 360-3rect, 360-8rect");
    EXPECT_EQ(ViewsShownFor(POSITION_WALL), "360, panorama, single, panorama-2rect, panorama-3rect");
    EXPECT_EQ(CameraCount(VIEW_360_8RECT, POSITION_FLOOR), 8);
    // Two strips are drawn, but one camera turns both.
    EXPECT_EQ(CameraCount(VIEW_DOUBLE_PANORAMA, POSITION_CEILING), 1);
    EXPECT_EQ(CameraCount(VIEW_QUAD, POSITION_WALL), 0);
}

TEST(Names, SetUpViewShowsPresetViewsAtOnceAndSaysWhyNot) {
    std::vector<unsigned char> in(std::size_t(640) * 480), out(in.size());
    tagFrame fi{640, 480, PIXEL_FORMAT_GRAY8, {in.data()}, {640}, COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    tagFrame fo{640, 480, PIXEL_FORMAT_GRAY8, {out.data()}, {640}, COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    CDewarping dw;
    dw.Initialize();
    std::string error;
    ASSERT_TRUE(SetUpView(dw, POSITION_WALL, VIEW_PANORAMA_3RECT, error)) << error;
    ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
    EXPECT_EQ(ReadLayout(dw).count, 4);  // the panorama over three rectangles
    EXPECT_FALSE(SetUpView(dw, POSITION_WALL, VIEW_QUAD, error));
    // rfind() from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("view quad is not shown for a wall camera: ", 0), 0u) << error;
    EXPECT_NE(error.find("(1006); views for wall: 360, panorama, single"), std::string::npos)
        << error;
    // Preset to a different view, so the check proves that the refused call left the
    // three-rectangle layout in force.
    eView view = VIEW_360;
    ASSERT_EQ(dw.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(view, VIEW_PANORAMA_3RECT);
}

}  // namespace
}  // namespace dewarp_host
