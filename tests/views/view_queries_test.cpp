// The layout queries a host asks instead of keeping its own copy: camera
// counts, default cameras, cells and camera ranges, and SelectView. Checked
// against numbers written out by hand from the views' manual, against the
// picture itself, and the C interface against the C++ one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dewarping.h"
#include "dewarping_c.h"

namespace {

// One row of the count table: the pair asked about, the result it must give and the value the
// count must hold afterwards. For a refused pair that value is the -7 the count started with.
struct CountCase {
    ePosition position;
    eView view;
    DewarpResult result;
    int count;
};

TEST(ViewQueries, CameraCountsOfEveryViewAndMounting) {
    // The rows with -7 state a rule of the query: a refused pair leaves the caller's count
    // untouched. View 9 and mounting 3 are cast from plain ints to show that numbers outside the
    // enumerations are refused, each with the error for its own argument.
    const CountCase cases[] = {
        {POSITION_CEILING, VIEW_360, RESULT_SUCCESS, 0},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, RESULT_SUCCESS, 1},
        {POSITION_FLOOR, VIEW_QUAD, RESULT_SUCCESS, 4},
        {POSITION_CEILING, VIEW_SINGLE_RECTANGLE, RESULT_SUCCESS, 1},
        {POSITION_CEILING, VIEW_360_3RECT, RESULT_SUCCESS, 3},
        {POSITION_CEILING, VIEW_360_8RECT, RESULT_SUCCESS, 8},
        {POSITION_WALL, VIEW_360, RESULT_SUCCESS, 0},
        {POSITION_WALL, VIEW_SINGLE_PANORAMA, RESULT_SUCCESS, 0},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, RESULT_SUCCESS, 1},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, RESULT_SUCCESS, 2},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, RESULT_SUCCESS, 3},
        {POSITION_WALL, VIEW_QUAD, RESULT_INVALID_VIEW_TYPE, -7},
        {POSITION_CEILING, VIEW_PANORAMA_2RECT, RESULT_INVALID_VIEW_TYPE, -7},
        {POSITION_CEILING, static_cast<eView>(9), RESULT_INVALID_VIEW_TYPE, -7},
        {static_cast<ePosition>(3), VIEW_QUAD, RESULT_INVALID_CAMERA_POSITION, -7},
    };
    // One object answers all the rows, with no view selected and no frames set, so the counts must
    // follow from the arguments alone.
    CDewarping dw;
    dw.Initialize();
    for (const CountCase& c : cases) {
        // Set again for each row. Declared outside the loop, it would carry the last row's count
        // into a refused one, and the check for an untouched value would mean nothing.
        int count = -7;
        EXPECT_EQ(dw.GetCameraCount(c.view, c.position, count), c.result)
            << c.position << " " << c.view;
        EXPECT_EQ(count, c.count) << c.position << " " << c.view;
    }
}

TEST(ViewQueries, DefaultCamerasAreWhatANewObjectShows) {
    // Written out: eight pans an eighth of a turn apart just short of the
    // horizon; three wall cameras across the side range.
    CDewarping dw;
    dw.Initialize();
    // Sized for the largest view, since the call is given no capacity and reports through count
    // how many entries it filled.
    tagPTZ_VALUE eight[VIEW_MAX_CAMERAS] = {};
    int count = 0;
    ASSERT_EQ(dw.GetDefaultCameras(VIEW_360_8RECT, POSITION_CEILING, eight, count), RESULT_SUCCESS);
    ASSERT_EQ(count, 8);
    for (int k = 0; k < 8; ++k) {
        // Pan is a fraction of a full turn, so camera 3 stands at 3 / 8 = 0.375. Eighths are exact
        // in binary.
        EXPECT_DOUBLE_EQ(eight[k].pan, k / 8.0);
        // EXPECT_DOUBLE_EQ accepts only a few units in the last place of a double, so a default
        // that had passed through a float on its way here would fail.
        EXPECT_DOUBLE_EQ(eight[k].tilt, 0.498);
        EXPECT_DOUBLE_EQ(eight[k].zoom, 1.66);
    }
    tagPTZ_VALUE three[VIEW_MAX_CAMERAS] = {};
    ASSERT_EQ(dw.GetDefaultCameras(VIEW_PANORAMA_3RECT, POSITION_WALL, three, count),
              RESULT_SUCCESS);
    ASSERT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(three[0].pan, 0.2);
    EXPECT_DOUBLE_EQ(three[1].pan, 0.5);
    EXPECT_DOUBLE_EQ(three[2].pan, 0.8);

    // Every view's defaults are what GetPreset() reports right after
    // SelectView() on a new object.
    for (int position = POSITION_CEILING; position <= POSITION_WALL; ++position) {
        // The loops step through the enumerators as ints, up to the last one named here. A view
        // added after VIEW_PANORAMA_3RECT is not covered until this bound moves.
        for (int view = VIEW_360; view <= VIEW_PANORAMA_3RECT; ++view) {
            const ePosition p = static_cast<ePosition>(position);
            const eView v = static_cast<eView>(view);
            tagPTZ_VALUE defaults[VIEW_MAX_CAMERAS] = {};
            // Pairs the mounting cannot show are passed over here; which pairs are refused, and
            // how, is the matter of the count table above.
            if (dw.GetDefaultCameras(v, p, defaults, count) != RESULT_SUCCESS) continue;
            if (count == 0) continue;
            // A new object for each pair, because one that had already shown other views might
            // report cameras left from them instead of the defaults.
            CDewarping fresh;
            fresh.Initialize();
            ASSERT_EQ(fresh.SelectView(p, v), RESULT_SUCCESS);
            for (int k = 0; k < count; ++k) {
                tagPTZ_VALUE shown{};
                ASSERT_EQ(fresh.GetPtzPosition(v, k, &shown), RESULT_SUCCESS);
                EXPECT_DOUBLE_EQ(shown.pan, defaults[k].pan) << position << " " << view << " " << k;
                if (v == VIEW_DOUBLE_PANORAMA) continue;  // the turn only
                EXPECT_DOUBLE_EQ(shown.tilt, defaults[k].tilt);
                EXPECT_DOUBLE_EQ(shown.zoom, defaults[k].zoom);
            }
        }
    }
}

TEST(ViewQueries, SelectViewSetsMountingAndViewTogether) {
    // The cast makes the product a std::size_t: 640 * 480 * 3 = 921600 bytes. Both vectors are
    // declared before the object that is handed their pointers, so they are destroyed after it.
    std::vector<unsigned char> in(std::size_t(640) * 480 * 3, 50), out(in.size());
    tagBuffer ib{in.data(), 640, 480, 3}, ob{out.data(), 640, 480, 3};
    CDewarping dw;
    dw.Initialize();
    // A fresh object shows a preset-only view at once.
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_360_8RECT), RESULT_SUCCESS);
    // The frames come after the view here, and Update() only once view, input and output are all
    // set.
    ASSERT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
    // Ceiling quad to wall panorama in one step, and back.
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_QUAD), RESULT_SUCCESS);
    // The step has to be a single call: a wall refuses VIEW_QUAD, as checked below, so changing
    // the mounting first would pass through a pair that is not allowed.
    ASSERT_EQ(dw.SelectView(POSITION_WALL, VIEW_SINGLE_PANORAMA), RESULT_SUCCESS);
    // Starts as a view other than the expected one, so a GetViewType() that wrote nothing would be
    // noticed.
    eView view = VIEW_360;
    ASSERT_EQ(dw.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(view, VIEW_SINGLE_PANORAMA);
    // The frames are not set again: they must stay in force across the change of mounting and
    // view.
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
    // A pair the mounting cannot show changes nothing.
    EXPECT_EQ(dw.SelectView(POSITION_WALL, VIEW_QUAD), RESULT_INVALID_VIEW_TYPE);
    EXPECT_EQ(dw.SelectView(static_cast<ePosition>(5), VIEW_360), RESULT_INVALID_CAMERA_POSITION);
    ASSERT_EQ(dw.GetViewType(view), RESULT_SUCCESS);
    EXPECT_EQ(view, VIEW_SINGLE_PANORAMA);
    // The object must still draw after two refusals, not merely report the old view.
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
}

// Cells lie in the output and never overlap; what they leave over are the
// columns and rows a size does not divide; every camera has one cell.
TEST(ViewQueries, CellsTileTheOutput) {
    struct Size {
        int w, h;
    };
    std::vector<unsigned char> in(std::size_t(320) * 240);
    tagFrame fi{
        320, 240, PIXEL_FORMAT_GRAY8, {in.data()}, {320}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED};
    for (int position = POSITION_CEILING; position <= POSITION_WALL; ++position) {
        for (int view = VIEW_360; view <= VIEW_PANORAMA_3RECT; ++view) {
            // The sizes differ in what they leave over. In thirds, 640 leaves 1 column, 1001
            // leaves 2 and 333 leaves none, while 17 x 16 gives cells of 5 x 5 with 2 columns and
            // 1 row over.
            for (const Size size : {Size{640, 480}, Size{1001, 333}, Size{17, 16}}) {
                CDewarping dw;
                dw.Initialize();
                const ePosition p = static_cast<ePosition>(position);
                const eView v = static_cast<eView>(view);
                if (dw.SelectView(p, v) != RESULT_SUCCESS) continue;
                std::vector<unsigned char> outBytes(std::size_t(size.w) * size.h);
                tagFrame fo{size.w,
                            size.h,
                            PIXEL_FORMAT_GRAY8,
                            {outBytes.data()},
                            {size.w},
                            COLOR_MATRIX_BT601,
                            COLOR_RANGE_LIMITED};
                ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
                ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
                // One entry more than the maximum, and the call is told so. A view with one cell
                // too many can then report it and fail the upper bound below, rather than be
                // limited by the array's size.
                tagViewCell cells[VIEW_MAX_CELLS + 1];
                int count = 0;
                ASSERT_EQ(dw.GetViewCells(cells, VIEW_MAX_CELLS + 1, count), RESULT_SUCCESS);
                ASSERT_GE(count, 1);
                ASSERT_LE(count, VIEW_MAX_CELLS);
                // One entry per output pixel, row by row, holding the index of the cell that
                // covers it, or -1 for none. On a 17-wide output the pixel (3, 2) is entry 2 * 17
                // + 3 = 37.
                std::vector<int> owner(std::size_t(size.w) * size.h, -1);
                int cameras = 0;
                for (int k = 0; k < count; ++k) {
                    const tagViewCell& c = cells[k];
                    // Must hold before the cell is painted: the loops below index owner by these
                    // coordinates without a further check, and a failed ASSERT leaves the test
                    // here.
                    ASSERT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.width <= size.w &&
                                c.y + c.height <= size.h);
                    for (int y = c.y; y < c.y + c.height; ++y) {
                        for (int x = c.x; x < c.x + c.width; ++x) {
                            // A reference, so the same entry is checked for an earlier owner and
                            // then claimed for cell k.
                            int& o = owner[std::size_t(y) * size.w + x];
                            ASSERT_EQ(o, -1) << "cells " << o << " and " << k << " overlap";
                            o = k;
                        }
                    }
                    if (c.kind == CELL_PERSPECTIVE) {
                        // Counting up while comparing demands that perspective cells come in
                        // camera order, 0, 1, 2 and so on, with no camera skipped or repeated.
                        // Together with the total below this gives each camera exactly one cell.
                        EXPECT_EQ(c.camera, cameras++);
                    }
                }
                int n = 0;
                ASSERT_EQ(dw.GetCameraCount(v, p, n), RESULT_SUCCESS);
                // The double panorama reports one camera, but that camera holds its turn rather
                // than aiming a rectangle, so it is not matched against perspective cells.
                if (v != VIEW_DOUBLE_PANORAMA) {
                    EXPECT_EQ(cameras, n);
                }
                // Left over: only columns right of and rows below the cells.
                for (int y = 0; y < size.h; ++y) {
                    for (int x = 0; x < size.w; ++x) {
                        // Worked for width 1001 in three columns: each is 333 wide, 999 are
                        // covered, and columns 999 and 1000 remain, which is just what size.w - 2
                        // allows.
                        if (owner[std::size_t(y) * size.w + x] >= 0) continue;
                        // Grids of at most 3: at most 2 columns or rows.
                        EXPECT_TRUE(x >= size.w - 2 || y >= size.h - 2)
                            << view << " at " << x << "," << y;
                    }
                }
                // The sub-view a point answers is the camera of its cell.
                for (int k = 0; k < count; ++k) {
                    const tagViewCell& c = cells[k];
                    if (c.kind != CELL_PERSPECTIVE) continue;
                    // Halving rounds down, so the point stays inside any cell at least one pixel
                    // wide and high: a 5 x 5 cell is probed at offset (2, 2).
                    EXPECT_EQ(dw.GetSubViewIndex(c.x + c.width / 2, c.y + c.height / 2), c.camera);
                }
            }
        }
    }
}

// The built-in rectangles are pinhole views of focal length 0.28 / 0.9375 of
// the cell's width per unit of zoom (the model's sphere at 0.28 W, a view
// pixel 0.9375 W / width / zoom wide).
TEST(ViewQueries, CameraRangesOfTheBuiltInModel) {
    std::vector<unsigned char> in(std::size_t(1280) * 960), out(std::size_t(1920) * 1080);
    tagFrame fi{1280,
                960,
                PIXEL_FORMAT_GRAY8,
                {in.data()},
                {1280},
                COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    tagFrame fo{1920,
                1080,
                PIXEL_FORMAT_GRAY8,
                {out.data()},
                {1920},
                COLOR_MATRIX_BT601,
                COLOR_RANGE_LIMITED};
    CDewarping dw;
    dw.Initialize();
    tagCameraRanges r{};
    // Has to come before SelectView(): the object has no view yet, and that is what is refused,
    // since index and zoom are fine.
    EXPECT_EQ(dw.GetCameraRanges(0, 1.0, &r), RESULT_INVALID_VIEW_TYPE);
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_QUAD), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
    for (double zoom : {1.0, 1.66, 4.0}) {
        ASSERT_EQ(dw.GetCameraRanges(2, zoom, &r), RESULT_SUCCESS);
        // A quad cell is 1920 / 2 = 960 wide, so the focal length is 286.72 pixels at zoom 1 and
        // 1146.88 at zoom 4.
        EXPECT_NEAR(r.focalPixels, 0.28 / 0.9375 * 960 * zoom, 1e-3);
        EXPECT_DOUBLE_EQ(r.panRadians, 2 * M_PI);
        // The vertical range: until the view's nominal upper edge (3/4 of
        // its width) meets the lens's 90 degrees, less 0.8 degrees.
        const double halfV = std::trunc(0.75 * 1280 * 0.9375 / zoom) / 2;
        // At zoom 1 the view is 900 high, so halfV is 450 and atan(358.4 / 450) is about 38.5
        // degrees, 37.7 after the margin. Of the three zooms only 1.66 needs the truncation:
        // 542.17 becomes 542, halfV 271.
        EXPECT_NEAR(r.tiltRadians, std::atan(0.28 * 1280 / halfV) - 0.8 * M_PI / 180, 1e-5);
        EXPECT_EQ(r.minZoom, 1.0);
        EXPECT_EQ(r.maxZoom, 10.0);
    }
    // The quad's cameras are 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(dw.GetCameraRanges(4, 1.0, &r), RESULT_INVALID_DISPLAY_INDEX);
    EXPECT_EQ(dw.GetCameraRanges(0, 0.0, &r), RESULT_INVALID_INPUT);
    // NaN needs its own check, because it compares false with everything and would slip past a
    // plain test for zoom <= 0.
    EXPECT_EQ(dw.GetCameraRanges(0, NAN, &r), RESULT_INVALID_INPUT);
    // Zooms whose view has no size in single precision have no ranges.
    EXPECT_EQ(dw.GetCameraRanges(0, 4.9e-324, &r), RESULT_INVALID_INPUT);
    // Unlike the zoom above, this one still gives a finite view width in double, about 1.2e303,
    // but that is far beyond the largest float, near 3.4e38.
    EXPECT_EQ(dw.GetCameraRanges(0, 1e-300, &r), RESULT_INVALID_INPUT);
    // The double panorama: half a turn across the width.
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    ASSERT_EQ(dw.GetCameraRanges(0, 1.0, &r), RESULT_SUCCESS);
    // Half a turn is pi radians over 1920 columns, so one radian takes about 611.15 pixels. The
    // output frame set for the quad still applies.
    EXPECT_NEAR(r.focalPixels * M_PI, 1920, 1e-9);
    EXPECT_EQ(dw.GetCameraRanges(1, 1.0, &r), RESULT_INVALID_DISPLAY_INDEX);
}

TEST(ViewQueries, TheCInterfaceAnswersAsTheCppOne) {
    CDewarping dw;
    dw.Initialize();
    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    int a = -1, b = -1;
    EXPECT_EQ(dewarp_get_camera_count(h, DEWARP_VIEW_360_8RECT, DEWARP_POSITION_FLOOR, &b),
              DEWARP_RESULT_SUCCESS);
    dw.GetCameraCount(VIEW_360_8RECT, POSITION_FLOOR, a);
    EXPECT_EQ(a, b);
    dewarp_ptz c[DEWARP_VIEW_MAX_CAMERAS] = {};
    tagPTZ_VALUE cpp[VIEW_MAX_CAMERAS] = {};
    ASSERT_EQ(dewarp_get_default_cameras(h, DEWARP_VIEW_360_8RECT, DEWARP_POSITION_FLOOR, c, &b),
              DEWARP_RESULT_SUCCESS);
    dw.GetDefaultCameras(VIEW_360_8RECT, POSITION_FLOOR, cpp, a);
    ASSERT_EQ(a, b);
    // Compared exactly, with no tolerance: the C interface has to hand over the same number, not a
    // rounded one.
    for (int k = 0; k < a; ++k) EXPECT_EQ(c[k].tilt, cpp[k].tilt);

    // Both objects are given the same two buffers. That does no harm because nothing here calls
    // Update(); only sizes and layout matter to the queries.
    std::vector<unsigned char> in(std::size_t(640) * 480), out(std::size_t(800) * 450);
    tagFrame fi{
        640, 480, PIXEL_FORMAT_GRAY8, {in.data()}, {640}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED};
    tagFrame fo{
        800, 450, PIXEL_FORMAT_GRAY8, {out.data()}, {800}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED};
    dewarp_frame ci{640, 480, DEWARP_PIXEL_FORMAT_GRAY8, {in.data()}, {640}, 0, 0};
    dewarp_frame co{800, 450, DEWARP_PIXEL_FORMAT_GRAY8, {out.data()}, {800}, 0, 0};
    // From here each step is done on both objects, since the answers can only be compared while
    // view and frames agree.
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_360_3RECT), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_select_view(h, DEWARP_POSITION_CEILING, DEWARP_VIEW_360_3RECT),
              DEWARP_RESULT_SUCCESS);
    dw.SetInputFrame(&fi);
    dw.SetOutputFrame(&fo);
    dewarp_set_input_frame(h, &ci);
    dewarp_set_output_frame(h, &co);
    tagViewCell cells[VIEW_MAX_CELLS];
    dewarp_view_cell ccells[DEWARP_VIEW_MAX_CELLS];
    ASSERT_EQ(dw.GetViewCells(cells, VIEW_MAX_CELLS, a), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_get_view_cells(h, ccells, DEWARP_VIEW_MAX_CELLS, &b), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(a, b);
    for (int k = 0; k < a; ++k) {
        // Cells are matched by index, so both interfaces must also list them in the same order.
        EXPECT_EQ(cells[k].pictureWidth, ccells[k].picture_width);
        EXPECT_EQ(cells[k].camera, ccells[k].camera);
    }
    // The overview of a 4:3 frame in a 400 x 225 cell: 300 x 225, centred.
    EXPECT_EQ(cells[0].kind, CELL_OVERVIEW);
    EXPECT_EQ(cells[0].pictureWidth, 300);
    EXPECT_EQ(cells[0].pictureX, 50);
    tagCameraRanges r{};
    dewarp_camera_ranges cr{};
    ASSERT_EQ(dw.GetCameraRanges(1, 2.0, &r), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_get_camera_ranges(h, 1, 2.0, &cr), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(r.focalPixels, cr.focal_pixels);
    // The other arguments are valid in these two calls, so the null pointer alone accounts for the
    // error.
    EXPECT_EQ(dewarp_get_view_cells(h, nullptr, 1, &b), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_camera_ranges(h, 1, 2.0, nullptr), DEWARP_RESULT_NULL_POINTER);
    // The handle belongs to the test and is released last, after its final query.
    dewarp_destroy(h);
}

}  // namespace
