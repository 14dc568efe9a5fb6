// The C interface against the C++ object fed the same calls: the same frames,
// byte for byte, and the same answers. Both headers in one translation unit
// also shows that their names do not clash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dewarping.h"
#include "dewarping_c.h"

namespace {

// Builds one CDewarping object and one C handle per test, feeds both the same input memory and the
// same sequence of calls, and compares return codes, output parameters and output buffers exactly.
// The two sides share only read-only input; each renders into its own buffer, which stays
// registered across later updates. Most checks ask for equal answers rather than for success, so a
// refusal counts as parity as long as both sides refuse alike. The null-handle test has no C++
// counterpart for most calls and checks fixed codes instead.
constexpr int kW = 640;
constexpr int kH = 480;

// Test image whose channels have different slopes, so mixed-up channels, rows or columns change
// the result. The sum is at most 5750 and wraps modulo 256 in the cast: at x = 100, y = 50,
// channel 0 is 300 + 350 = 650, stored as 138, and channel 1 is 400 + 300 = 700, stored as 188.
std::vector<unsigned char> Scene(int bpp) {
    std::vector<unsigned char> f(static_cast<std::size_t>(kW) * kH * bpp);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &f[(static_cast<std::size_t>(y) * kW + x) * bpp];
            for (int c = 0; c < bpp; ++c)
                p[c] = static_cast<unsigned char>(x * (c + 3) + y * (7 - c));
        }
    }
    return f;
}

// One parameter set for the parity test. The two depths are bytes per pixel and may differ, which
// makes the update convert between pixel sizes as well as dewarp.
struct Case {
    ePosition position;
    eView view;
    int quality;
    int inBpp;
    int outBpp;
};

// The fixture holds no state; each case builds its own object, handle and buffers inside the test
// body.
class CApiParity : public ::testing::TestWithParam<Case> {};

TEST_P(CApiParity, SameFramesAndAnswers) {
    const Case c = GetParam();
    std::vector<unsigned char> frame = Scene(c.inBpp);
    std::vector<unsigned char> cppOut(static_cast<std::size_t>(kW) * kH * c.outBpp, 0);
    // Sized from cppOut so that the vector comparisons below cover the whole frame. Both outputs
    // start at zero, so a pixel written on one side only shows up unless its value is zero.
    std::vector<unsigned char> cOut(cppOut.size(), 0);

    // Setup uses ASSERT because comparing frames means nothing once a mounting, view or buffer has
    // been refused. The buffers are registered by address and the updates take no arguments, so
    // the vectors must not be resized or destroyed before the last update.
    CDewarping dw;
    dw.Initialize();
    tagBuffer in = {frame.data(), kW, kH, c.inBpp};
    tagBuffer out = {cppOut.data(), kW, kH, c.outBpp};
    ASSERT_EQ(dw.SetCameraPosition(c.position), RESULT_SUCCESS);
    dw.SetViewQuality(c.quality);
    ASSERT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetInputParams(&in), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&out), RESULT_SUCCESS);

    // No dewarp_initialize follows: a handle fresh from dewarp_create already accepts these calls,
    // while the C++ object needed Initialize first.
    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    dewarp_buffer cin = {frame.data(), kW, kH, c.inBpp};
    dewarp_buffer cout = {cOut.data(), kW, kH, c.outBpp};
    ASSERT_EQ(dewarp_set_camera_position(h, c.position), DEWARP_RESULT_SUCCESS);
    dewarp_set_view_quality(h, c.quality);
    ASSERT_EQ(dewarp_set_view_type(h, c.view), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_input_params(h, &cin), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_output_params(h, &cout), DEWARP_RESULT_SUCCESS);

    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_update(h), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(cppOut, cOut);

    // Move sub-view 0 where the view has cameras; both sides answer alike.
    tagPTZ_VALUE cam = {0.15, 0.7, 3.0, 9, 9};
    dewarp_ptz ccam = {0.15, 0.7, 3.0, 9, 9};
    // The result is kept, not required to be success, because some of the listed views may have no
    // camera to move; the handle only has to return the same code.
    const DewarpResult moved = dw.SetPtzPosition(c.view, 0, &cam);
    EXPECT_EQ(dewarp_set_ptz_position(h, c.view, 0, &ccam), moved);
    // A raw byte comparison of two different struct types, so it also depends on both having the
    // same layout. It is made after the call to catch either side changing the caller's request
    // differently.
    EXPECT_EQ(std::memcmp(&cam, &ccam, sizeof cam), 0);
    // Both start zeroed, so when the query is refused and writes nothing the byte comparison still
    // holds.
    tagPTZ_VALUE got{};
    dewarp_ptz cgot{};
    EXPECT_EQ(dewarp_get_ptz_position(h, c.view, 0, &cgot), dw.GetPtzPosition(c.view, 0, &got));
    EXPECT_EQ(std::memcmp(&got, &cgot, sizeof got), 0);
    // The second update renders with the moved camera into the same two buffers, so a move that
    // reached only one side would make the frames differ here.
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_update(h), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(cppOut, cOut);

    // Presets: the records as the C++ object writes them, the rest untouched.
    eView view = VIEW_360;
    // The view is passed by pointer here and by reference in C++, so the call can write it back;
    // both start from the same value and must end with the same one.
    dewarp_view cview = DEWARP_VIEW_360;
    tagPTZ_VALUE records[8];
    dewarp_ptz crecords[8];
    for (int i = 0; i < 8; ++i) {
        // Every record gets its own out-of-range marker values, for example {-3, -2, -3, 2, -2}
        // for record 2. A record written by one side only, or copied to the wrong slot, then fails
        // the byte comparison of all eight.
        records[i] = {-1.0 - i, -2.0, -3.0, i, -i};
        crecords[i] = {-1.0 - i, -2.0, -3.0, i, -i};
    }
    EXPECT_EQ(dewarp_get_preset(h, &cview, crecords), dw.GetPreset(view, records));
    EXPECT_EQ(cview, static_cast<int>(view));
    EXPECT_EQ(std::memcmp(records, crecords, sizeof records), 0);

    // Display queries over a grid of points.
    for (int y = 0; y < kH; y += 37) {
        // Steps of 41 and 37 give 16 x 13 points, none of them on the midlines x = 320 or y = 240.
        for (int x = 0; x < kW; x += 41) {
            ASSERT_EQ(dewarp_get_sub_view_index(h, x, y), dw.GetSubViewIndex(x, y))
                << x << "," << y;
        }
    }
    // The range runs past both ends on purpose of comparison: for the quad's cameras 0 to 3, both
    // -1 and 4 are outside, and the refusals must match too.
    for (int sub = -1; sub < 5; ++sub) {
        float xs[40], ys[40], cxs[40], cys[40];
        // The counts start at -5, so a call that writes no count leaves both equal and the loop
        // below runs zero times. If only one side writes, the counts differ.
        int n = -5, cn = -5;
        EXPECT_EQ(dewarp_get_border_points(h, sub, 40, cxs, cys, &cn),
                  dw.GetBorderPoints(sub, 40, xs, ys, n));
        // Must be an ASSERT placed before the loop, since n bounds the indexing of both
        // interfaces' arrays. They hold 40 entries, the capacity passed to both calls.
        ASSERT_EQ(cn, n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(cxs[i], xs[i]);
            EXPECT_EQ(cys[i], ys[i]);
        }
    }
    dewarp_destroy(h);
}

// The cases cover all three mountings, both quality settings used here and the depth pairs 3 to 4,
// 4 to 3, 3 to 3 and 4 to 4. The prefix makes the suite Views/CApiParity, which keeps it apart
// from the plain TESTs named CApiParity further down; one suite cannot mix fixture classes.
INSTANTIATE_TEST_SUITE_P(Views, CApiParity,
                         ::testing::Values(Case{POSITION_CEILING, VIEW_QUAD, 1, 3, 4},
                                           Case{POSITION_CEILING, VIEW_QUAD, 0, 4, 3},
                                           Case{POSITION_FLOOR, VIEW_360_3RECT, 1, 3, 3},
                                           Case{POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1, 4, 4},
                                           Case{POSITION_WALL, VIEW_PANORAMA_2RECT, 1, 3, 4},
                                           Case{POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, 3, 3},
                                           Case{POSITION_CEILING, VIEW_360, 1, 3, 4}));

// Calls whose answers do not need a frame: codes and texts on both sides,
// before and after initialization.
TEST(CApi, AnswersLikeTheObject) {
    CDewarping dw;
    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    // A new handle comes with an engine and a new CDewarping does not, so the handle is released
    // first to start both from the same state.
    ASSERT_EQ(dewarp_release(h), DEWARP_RESULT_SUCCESS);  // both without an engine
    // Round 0 runs without an engine and round 1 with one, because the initialization sits at the
    // end of the body. The last pass therefore also initializes a handle that is already
    // initialized, which must succeed.
    for (int round = 0; round < 2; ++round) {
        for (DewarpResult code : {RESULT_SUCCESS, RESULT_NULL_POINTER, RESULT_INVALID_IMAGE_RANGE,
                                  RESULT_NOT_INITIALIZED, RESULT_NOT_CURRENT_VIEW, 77u}) {
            const char* a = dw.GetErrorString(code);
            const char* b = dewarp_get_error_string(h, code);
            // Either both sides have a text for the code or neither has; only then are the
            // contents compared, as the two pointers may differ.
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a != nullptr) {
                EXPECT_STREQ(a, b);
            }
        }
        // The C call takes the plain number where C++ needs a cast to the enum, so 99 and 7 test
        // that the number reaches the same check on both sides.
        EXPECT_EQ(dewarp_set_view_type(h, 99), dw.SetViewType(static_cast<eView>(99)));
        EXPECT_EQ(dewarp_set_camera_position(h, 7),
                  dw.SetCameraPosition(static_cast<ePosition>(7)));
        EXPECT_EQ(dewarp_set_zoom_limits(h, 2.0f, 30.0f), dw.SetZoomLimits(2.0f, 30.0f));
        EXPECT_EQ(dewarp_set_zoom_limits(h, 1.5f, 12.0f), dw.SetZoomLimits(1.5f, 12.0f));
        // Read after two settings in a row, so the later accepted one is what counts. The zeros
        // keep the comparison defined when a getter refuses and writes nothing.
        float lo = 0, hi = 0, clo = 0, chi = 0;
        EXPECT_EQ(dewarp_get_zoom_limits(h, &clo, &chi), dw.GetZoomLimits(lo, hi));
        EXPECT_EQ(clo, lo);
        EXPECT_EQ(chi, hi);
        EXPECT_EQ(dewarp_set_preset(h, DEWARP_VIEW_QUAD, nullptr),
                  dw.SetPreset(VIEW_QUAD, nullptr));
        EXPECT_EQ(dewarp_get_sub_view_index(h, 10, 10), dw.GetSubViewIndex(10, 10));
        EXPECT_EQ(dewarp_update(h), dw.Update());
        EXPECT_STREQ(dewarp_get_view_mode_list(h, DEWARP_LENS_FISHEYE),
                     dw.GetViewModeList(LENS_FISHEYE));
        // This query also works without a handle and must still give the object's text.
        EXPECT_STREQ(dewarp_get_view_mode_list(nullptr, 3),
                     dw.GetViewModeList(static_cast<eLensType>(3)));
        double pan = 0, tilt = 0, cpan = 0, ctilt = 0;
        // The C function adds a result code, which must be success even in round 0 without an
        // engine. For these arguments PanTiltFromInputPoint sees a point 260 right of and 180
        // above the centre (640, 480), so pan is atan2(-180, 260) / 2 pi + 0.25, about 0.154.
        dw.GetPanTiltByInputXY(1280, 960, 900, 300, POSITION_CEILING, 2.0, pan, tilt);
        EXPECT_EQ(dewarp_get_pan_tilt_by_input_xy(h, 1280, 960, 900, 300, DEWARP_POSITION_CEILING,
                                                  2.0, &cpan, &ctilt),
                  DEWARP_RESULT_SUCCESS);
        EXPECT_EQ(cpan, pan);
        EXPECT_EQ(ctilt, tilt);

        // The resize on both sides.
        std::vector<unsigned char> src = Scene(3), dst(320 * 240 * 3), cdst(dst.size());
        tagBuffer s = {src.data(), kW, kH, 3}, d = {dst.data(), 320, 240, 3};
        dewarp_buffer cs = {src.data(), kW, kH, 3}, cd = {cdst.data(), 320, 240, 3};
        EXPECT_EQ(dewarp_resize_image(h, &cs, &cd, 1), dw.ResizeImage(&s, &d, 1));
        EXPECT_EQ(dst, cdst);

        dw.Initialize();
        ASSERT_EQ(dewarp_initialize(h), DEWARP_RESULT_SUCCESS);
    }
    dewarp_destroy(h);
}

// Passes a null handle to the C functions, nearly always with real locals for the other pointers.
// Functions returning a code answer null pointer; those returning something else have their own
// answer: a null text for the error string, 100 for the sub-view index. The version needs no
// handle, and destroying null simply returns.
TEST(CApi, NullHandleIsRefused) {
    dewarp_buffer b = {nullptr, 0, 0, 3};
    dewarp_ptz p{};
    dewarp_view v = 0;
    float f = 0;
    double d = 0;
    int n = 0;
    EXPECT_EQ(dewarp_initialize(nullptr), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_release(nullptr), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_view_quality(nullptr, 1), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_fisheye_camera_parameters(nullptr, 1, 1), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_camera_position(nullptr, 0), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_view_type(nullptr, 3), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_view_type(nullptr, &v), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_input_params(nullptr, &b), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_output_params(nullptr, &b), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_camera_max_resolution(nullptr, 2560, 2048), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_update(nullptr), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_error_string(nullptr, 1), nullptr);
    // The temporary object lives until the end of the full expression, so its text can still be
    // read during the comparison.
    EXPECT_STREQ(dewarp_get_version(nullptr), CDewarping().GetVersion());
    EXPECT_EQ(dewarp_set_ptz_position(nullptr, 3, 0, &p), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_ptz_position(nullptr, 3, 0, &p), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_zoom_limits(nullptr, 1, 2), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_zoom_limits(nullptr, &f, &f), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_preset(nullptr, 3, &p), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_preset(nullptr, &v, &p), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_sub_view_index(nullptr, 0, 0), 100);
    EXPECT_EQ(dewarp_get_border_points(nullptr, 0, 0, &f, &f, &n), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_pan_tilt_by_input_xy(nullptr, 640, 480, 1, 1, 0, 1, &d, &d),
              DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_resize_image(nullptr, &b, &b, 0), DEWARP_RESULT_NULL_POINTER);
    dewarp_lens_record lens{};
    EXPECT_EQ(dewarp_set_lens(nullptr, &lens), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_lens(nullptr, &lens), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_clear_lens(nullptr), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_mount_correction(nullptr, 0, 0), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_find_image_circle(nullptr, nullptr, &lens, nullptr),
              DEWARP_RESULT_NULL_POINTER);
    const dewarp_lens_point point{90, 1};
    EXPECT_EQ(dewarp_lens_from_onvif(nullptr, 0, 0, &point, 1, 1, 64, 64, &lens),
              DEWARP_RESULT_NULL_POINTER);
    dewarp_destroy(nullptr);
}

// The ONVIF conversion through both interfaces gives the same record.
TEST(CApiParity, LensFromOnvif) {
    const dewarp_lens_point cPoints[] = {{45, 0.5}, {90, 0.9}, {105, 1.0}};
    const tagLensPoint points[] = {{45, 0.5}, {90, 0.9}, {105, 1.0}};
    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    CDewarping dw;
    dw.Initialize();
    dewarp_lens_record c{};
    tagLens cpp{};
    ASSERT_EQ(dewarp_lens_from_onvif(h, 0.05, -0.1, cPoints, 3, 1.6, 1920, 1080, &c),
              DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dw.LensFromOnvif(0.05, -0.1, points, 3, 1.6, 1920, 1080, &cpp), RESULT_SUCCESS);
    // Compared member by member because the two records are different types with different member
    // names; the floating-point values must be equal exactly, not nearly.
    EXPECT_EQ(c.projection, cpp.projection);
    EXPECT_EQ(c.center_x, cpp.centerX);
    EXPECT_EQ(c.center_y, cpp.centerY);
    EXPECT_EQ(c.radius, cpp.radius);
    EXPECT_EQ(c.field_of_view, cpp.fieldOfView);
    EXPECT_EQ(c.pixel_factor, cpp.pixelFactor);
    EXPECT_EQ(c.table_points, cpp.tablePoints);
    // Zero now stands where 1.6 was accepted above, and the conversion answers with an invalid
    // lens.
    EXPECT_EQ(dewarp_lens_from_onvif(h, 0, 0, cPoints, 3, 0.0, 1920, 1080, &c),
              DEWARP_RESULT_INVALID_LENS);
    // Bad arguments answer what the member answers, without an engine too.
    for (const bool released : {false, true}) {
        // The released pass must come second, as nothing in the loop initializes the two sides
        // again.
        if (released) {
            ASSERT_EQ(dewarp_release(h), DEWARP_RESULT_SUCCESS);
            dw.Release();
        }
        // One set of arguments for both interfaces. The output pointer is a flag because the two
        // lens records have different types.
        struct Bad {
            const dewarp_lens_point* c;
            const tagLensPoint* cpp;
            int count;
            bool nullLens;
        };
        // The count of 65 goes with arrays of only three points, so it has to be refused before
        // any point is read.
        for (const Bad b : {Bad{nullptr, nullptr, 3, false}, Bad{cPoints, points, 0, false},
                            Bad{nullptr, nullptr, 0, false}, Bad{cPoints, points, 65, false},
                            Bad{cPoints, points, 3, true}}) {
            EXPECT_EQ(dewarp_lens_from_onvif(h, 0, 0, b.c, b.count, 1.6, 1920, 1080,
                                             b.nullLens ? nullptr : &c),
                      dw.LensFromOnvif(0, 0, b.cpp, b.count, 1.6, 1920, 1080,
                                       b.nullLens ? nullptr : &cpp))
                << released << " " << b.count;
        }
    }
    dewarp_destroy(h);
}

// A lens and a mount correction through both interfaces: the same frame, the
// same record back, the same refusals.
TEST(CApiParity, LensAndMountCorrection) {
    std::vector<unsigned char> frame = Scene(3);
    std::vector<unsigned char> cppOut(static_cast<std::size_t>(kW) * kH * 3, 0);
    std::vector<unsigned char> cOut(cppOut.size(), 0);
    tagLens lens{};
    lens.projection = LENS_PROJECTION_POLYNOMIAL;
    // The circle is off centre, at (323, 238) with radius 225.6, and still lies inside the frame:
    // rows 12.4 to 463.6. Ignoring the centre or swapping its coordinates on one side would change
    // that side's frame.
    lens.centerX = kW / 2.0 + 3;
    lens.centerY = kH / 2.0 - 2;
    lens.radius = kH * 0.47;
    lens.fieldOfView = 190;
    lens.pixelFactor = 1.05;
    lens.k[0] = -0.02;
    dewarp_lens_record clens{};
    clens.projection = DEWARP_LENS_PROJECTION_POLYNOMIAL;
    clens.center_x = lens.centerX;
    clens.center_y = lens.centerY;
    clens.radius = lens.radius;
    clens.field_of_view = lens.fieldOfView;
    clens.pixel_factor = lens.pixelFactor;
    clens.k[0] = lens.k[0];

    CDewarping dw;
    dw.Initialize();
    tagBuffer in = {frame.data(), kW, kH, 3};
    tagBuffer out = {cppOut.data(), kW, kH, 3};
    dw.SetViewQuality(1);
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetInputParams(&in), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&out), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetLens(&lens), RESULT_SUCCESS);
    // The two angles differ in size and sign, so exchanging them in the C wrapper would show in
    // the frame.
    ASSERT_EQ(dw.SetMountCorrection(4, -2), RESULT_SUCCESS);

    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    dewarp_buffer cin = {frame.data(), kW, kH, 3};
    dewarp_buffer cout = {cOut.data(), kW, kH, 3};
    dewarp_set_view_quality(h, 1);
    ASSERT_EQ(dewarp_set_view_type(h, DEWARP_VIEW_QUAD), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_input_params(h, &cin), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_output_params(h, &cout), DEWARP_RESULT_SUCCESS);
    dewarp_lens_record got{};
    // Has to run before dewarp_set_lens: with no lens set there is no record to return, and the
    // query is refused.
    EXPECT_EQ(dewarp_get_lens(h, &got), DEWARP_RESULT_INVALID_INPUT);
    ASSERT_EQ(dewarp_set_lens(h, &clens), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_mount_correction(h, 4, -2), DEWARP_RESULT_SUCCESS);

    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_update(h), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(cppOut, cOut);
    ASSERT_EQ(dewarp_get_lens(h, &got), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(got.center_x, clens.center_x);
    EXPECT_EQ(got.k[0], clens.k[0]);
    EXPECT_EQ(got.pixel_factor, clens.pixel_factor);

    // Only the radius differs from the record accepted above, so it alone causes the refusal.
    // These refused calls go to the handle and not to the object, so the matching frames at the
    // end also show that they left no visible trace.
    dewarp_lens_record bad = clens;
    bad.radius = -1;
    EXPECT_EQ(dewarp_set_lens(h, &bad), DEWARP_RESULT_INVALID_LENS);
    EXPECT_EQ(dewarp_set_lens(h, nullptr), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_set_mount_correction(h, 100, 0), DEWARP_RESULT_INVALID_INPUT);
    // The circle of a dark frame with a bright disc, found alike.
    std::vector<unsigned char> grey(static_cast<std::size_t>(kW) * kH, 10);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The disc has centre (330, 236) and radius 200, spanning columns 130 to 530 and rows
            // 36 to 436, so its whole edge is inside the frame.
            const double dx = x - 330.0, dy = y - 236.0;
            if (dx * dx + dy * dy < 200.0 * 200.0) grey[static_cast<std::size_t>(y) * kW + x] = 160;
        }
    tagFrame frameCpp{};
    frameCpp.width = kW;
    frameCpp.height = kH;
    frameCpp.format = PIXEL_FORMAT_GRAY8;
    frameCpp.planes[0] = grey.data();
    frameCpp.strides[0] = kW;
    dewarp_frame frameC{};
    frameC.width = kW;
    frameC.height = kH;
    frameC.format = DEWARP_PIXEL_FORMAT_GRAY8;
    frameC.planes[0] = grey.data();
    frameC.strides[0] = kW;
    double confidenceCpp = 0, confidenceC = 0;
    // The records go in filled, and the search replaces the circle but keeps the field of view.
    // Starting from radius 225.6, the check for 200 within one pixel can pass only if the radius
    // was really measured.
    tagLens foundCpp = lens;
    dewarp_lens_record foundC = clens;
    ASSERT_EQ(dw.FindImageCircle(&frameCpp, &foundCpp, &confidenceCpp), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_find_image_circle(h, &frameC, &foundC, &confidenceC), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(foundC.center_x, foundCpp.centerX);
    EXPECT_EQ(foundC.radius, foundCpp.radius);
    EXPECT_EQ(foundC.field_of_view, clens.field_of_view);
    EXPECT_EQ(confidenceC, confidenceCpp);
    EXPECT_NEAR(foundC.radius, 200, 1.0);

    // Both sides drop the lens before the last update, so equal frames show that clearing has the
    // same effect through either interface.
    ASSERT_EQ(dewarp_clear_lens(h), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dw.ClearLens(), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    ASSERT_EQ(dewarp_update(h), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(cppOut, cOut);
    dewarp_destroy(h);
}

}  // namespace
