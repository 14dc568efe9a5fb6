// The lens members of CDewarping: what they refuse, what they keep, that
// clearing the lens gives back the built-in model byte for byte, that aiming
// through a lens points a camera's view centre at the input point, and that
// the image circle is found in frames of every format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dewarping.h"
#include "lens/lens_truth.h"
#include "maps/perspective/lens_projection.h"
#include "support/circle_frames.h"
#include "support/engine_access.h"

namespace {

// A constant at namespace scope, so the lambdas in the refusal table can use it and still convert
// to plain function pointers, which may not capture.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The baseline record for the 1280 x 960 frames of Host: the centre is a little off the middle of
// the frame, and the value-initialised coefficients and table stay zero. Tests change a field or
// two of it, so the half field of 100 degrees that the default gives decides whether the
// projection and table cases below are valid.
tagLens Lens(int projection = LENS_PROJECTION_EQUISOLID, double fov = 200) {
    tagLens l{};
    l.projection = projection;
    l.centerX = 644.5;
    l.centerY = 478;
    l.radius = 470;
    l.fieldOfView = fov;
    l.pixelFactor = 1;
    return l;
}

// A fixed seed makes the bytes the same on every run. The unsigned arithmetic wraps modulo 2^32,
// where the low bits of such a generator repeat after short periods, so the top byte is taken.
std::vector<unsigned char> Pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    std::uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(s >> 24);
    }
    return v;
}

// One initialised object with its own input and output pixels. The order of the members matters:
// input and output take the data pointers of in and out, so the vectors have to be declared, and
// thus built, first. A copied Host would still point at the pixels of the original.
struct Host {
    CDewarping dw;
    std::vector<unsigned char> in = Pattern(1280 * 960 * 3);
    std::vector<unsigned char> out = std::vector<unsigned char>(1280 * 960 * 3);
    tagBuffer input{in.data(), 1280, 960, 3};
    tagBuffer output{out.data(), 1280, 960, 3};
    Host(ePosition position, eView view) {
        dw.Initialize();
        dw.SetCameraPosition(position);
        dw.SetViewQuality(1);
        EXPECT_EQ(dw.SetInputParams(&input), RESULT_SUCCESS);
        EXPECT_EQ(dw.SetOutputParams(&output), RESULT_SUCCESS);
        EXPECT_EQ(dw.SetViewType(view), RESULT_SUCCESS);
    }
    // Hands the same input over again before rendering, so a lens set earlier must survive a new
    // frame of the same size. The pixels are returned as a copy, because the next Update writes
    // into the same buffer.
    std::vector<unsigned char> Frame() {
        EXPECT_EQ(dw.SetInputParams(&input), RESULT_SUCCESS);
        EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
        return out;
    }
};

TEST(LensMembers, RefusedRecordsLeaveTheLensInForce) {
    Host h(POSITION_CEILING, VIEW_QUAD);
    tagLens got{};
    EXPECT_EQ(h.dw.GetLens(&got), RESULT_INVALID_INPUT);  // none set yet
    const tagLens good = Lens();
    ASSERT_EQ(h.dw.SetLens(&good), RESULT_SUCCESS);

    struct Bad {
        const char* name;
        void (*spoil)(tagLens&);
        const char* field;  // what GetLastErrorDetail() names
    };
    const Bad bad[] = {
        {"projection 0", [](tagLens& l) { l.projection = 0; }, "projection"},
        {"projection 7", [](tagLens& l) { l.projection = 7; }, "projection"},
        {"NaN centre", [](tagLens& l) { l.centerX = kNaN; }, "centerX"},
        {"far centre", [](tagLens& l) { l.centerY = 3e6; }, "centerY"},
        {"radius 0", [](tagLens& l) { l.radius = 0; }, "radius"},
        {"field 360", [](tagLens& l) { l.fieldOfView = 360; }, "fieldOfView"},
        {"field 0", [](tagLens& l) { l.fieldOfView = 0; }, "fieldOfView"},
        {"factor 0", [](tagLens& l) { l.pixelFactor = 0; }, "pixelFactor"},
        {"orthographic 200", [](tagLens& l) { l.projection = LENS_PROJECTION_ORTHOGRAPHIC; },
         "fieldOfView"},
        {"polynomial folds",
         [](tagLens& l) {
             l.projection = LENS_PROJECTION_POLYNOMIAL;
             l.k[0] = -0.5;
         },
         "k:"},
        {"table falls",
         [](tagLens& l) {
             l.projection = LENS_PROJECTION_TABLE;
             l.tablePoints = 2;
             l.table[0] = {60, 0.8};
             l.table[1] = {100, 0.7};
         },
         "table"},
        {"table short",
         [](tagLens& l) {
             l.projection = LENS_PROJECTION_TABLE;
             l.tablePoints = 2;
             l.table[0] = {40, 0.4};
             l.table[1] = {80, 0.8};
         },
         "fieldOfView / 2"},
    };
    EXPECT_STREQ(h.dw.GetLastErrorDetail(), "");
    for (const Bad& b : bad) {
        tagLens l = Lens();
        b.spoil(l);
        EXPECT_EQ(h.dw.SetLens(&l), RESULT_INVALID_LENS) << b.name;
        EXPECT_NE(std::string(h.dw.GetLastErrorDetail()).find(b.field), std::string::npos)
            << b.name << ": " << h.dw.GetLastErrorDetail();
    }
    // A lens that is accepted clears the detail.
    ASSERT_EQ(h.dw.SetLens(&good), RESULT_SUCCESS);
    EXPECT_STREQ(h.dw.GetLastErrorDetail(), "");
    // An empty ONVIF description is no lens, whatever its pointer.
    tagLens made{};
    EXPECT_EQ(h.dw.LensFromOnvif(0, 0, nullptr, 0, 4.0 / 3, 1280, 960, &made),
              RESULT_INVALID_LENS);
    EXPECT_NE(std::string(h.dw.GetLastErrorDetail()).find("points"), std::string::npos);
    EXPECT_EQ(h.dw.SetLens(nullptr), RESULT_NULL_POINTER);
    EXPECT_STREQ(h.dw.GetErrorString(RESULT_INVALID_LENS), "INVALID Lens");
    EXPECT_STREQ(h.dw.GetErrorString(RESULT_CIRCLE_NOT_FOUND), "Circle Not Found");

    ASSERT_EQ(h.dw.GetLens(&got), RESULT_SUCCESS);
    EXPECT_EQ(got.projection, good.projection);
    EXPECT_EQ(got.centerX, good.centerX);
    EXPECT_EQ(got.radius, good.radius);
    EXPECT_EQ(got.fieldOfView, good.fieldOfView);
    EXPECT_EQ(h.dw.GetLens(nullptr), RESULT_NULL_POINTER);

    for (double t : {kNaN, 90.5, -91.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(h.dw.SetMountCorrection(t, 0), RESULT_INVALID_INPUT) << t;
        EXPECT_EQ(h.dw.SetMountCorrection(0, t), RESULT_INVALID_INPUT) << t;
    }
    EXPECT_EQ(h.dw.SetMountCorrection(-90, 90), RESULT_SUCCESS);

    CDewarping none;
    EXPECT_EQ(none.SetLens(&good), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.ClearLens(), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.SetMountCorrection(0, 0), RESULT_NOT_INITIALIZED);
}

// Every view family: a lens changes the picture, and clearing it gives back
// the built-in model's bytes; a mount correction without a lens changes
// nothing. The lens stays through frames of the same size and of another.
TEST(LensMembers, ClearingTheLensRestoresTheBuiltInModelByteForByte) {
    struct ViewOf {
        ePosition position;
        eView view;
    };
    for (const ViewOf v : {ViewOf{POSITION_CEILING, VIEW_QUAD},
                           ViewOf{POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
                           ViewOf{POSITION_FLOOR, VIEW_360_3RECT},
                           ViewOf{POSITION_WALL, VIEW_SINGLE_PANORAMA},
                           ViewOf{POSITION_WALL, VIEW_PANORAMA_2RECT},
                           ViewOf{POSITION_WALL, VIEW_SINGLE_RECTANGLE}}) {
        Host h(v.position, v.view);
        const std::vector<unsigned char> builtIn = h.Frame();
        // Set before there is a lens, the correction must leave the picture alone but still be
        // remembered: the picture taken through the lens further down is made with it in force.
        ASSERT_EQ(h.dw.SetMountCorrection(5, -3), RESULT_SUCCESS);
        EXPECT_EQ(h.Frame(), builtIn) << v.view;
        const tagLens lens = Lens();
        ASSERT_EQ(h.dw.SetLens(&lens), RESULT_SUCCESS);
        const std::vector<unsigned char> through = h.Frame();
        EXPECT_NE(through, builtIn) << v.view;
        // Only the correction changes here, from (5, -3) to none. If the object had dropped the
        // values given before SetLens, this picture would equal the previous one.
        ASSERT_EQ(h.dw.SetMountCorrection(0, 0), RESULT_SUCCESS);
        EXPECT_NE(h.Frame(), through) << v.view;
        ASSERT_EQ(h.dw.ClearLens(), RESULT_SUCCESS);
        EXPECT_EQ(h.Frame(), builtIn) << v.view;
    }

    Host h(POSITION_CEILING, VIEW_QUAD);
    const tagLens lens = Lens();
    ASSERT_EQ(h.dw.SetLens(&lens), RESULT_SUCCESS);
    // At 640 x 480 the lens centre of 644.5 lies beyond the right edge of the new input, yet the
    // record must come back as it was set, neither dropped nor rescaled.
    std::vector<unsigned char> small(640 * 480 * 3);
    tagBuffer other{small.data(), 640, 480, 3};
    ASSERT_EQ(h.dw.SetInputParams(&other), RESULT_SUCCESS);
    tagLens got{};
    ASSERT_EQ(h.dw.GetLens(&got), RESULT_SUCCESS);
    EXPECT_EQ(got.centerX, lens.centerX);
}

// Aiming through the lens: the camera given the pan and tilt of an input
// point looks at it, its view centre's table entry on the point.
TEST(LensMembers, AimingPointsTheViewCentreAtTheInputPoint) {
    for (const ePosition position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        Host h(position, VIEW_SINGLE_RECTANGLE);
        const tagLens lens = Lens(LENS_PROJECTION_STEREOGRAPHIC, 220);
        ASSERT_EQ(h.dw.SetLens(&lens), RESULT_SUCCESS);
        ASSERT_EQ(h.dw.SetMountCorrection(4, 2), RESULT_SUCCESS);
        ASSERT_EQ(h.dw.Update(), RESULT_SUCCESS);
        // The points lie about 96 to 123 pixels from the lens centre: well inside the circle, and
        // away from the centre itself, where the pan has no defined direction. Their coordinates
        // are even, so halving them for the half-size picture loses nothing, as 700 becomes 350.
        const int points[][2] = {{700, 400}, {560, 560}, {760, 520}, {600, 380}};
        for (const auto& p : points) {
            // The call's result is not checked, so the start values stand guard: a tilt left at -1
            // fails the assertion below.
            double pan = -1, tilt = -1;
            // The point given in a half-size picture of the frame.
            h.dw.GetPanTiltByInputXY(640, 480, p[0] / 2, p[1] / 2, position, 1.5, pan, tilt);
            ASSERT_GT(tilt, 0.0);
            ASSERT_LT(tilt, 1.0);
            tagPTZ_VALUE camera = {pan, tilt, 1.5, 0, 0};
            // The zoom of 1.5 is the one given to the aiming call, and the two have to match. The
            // table is read below with no Update in between, so the test also relies on this call
            // rebuilding it at once.
            ASSERT_EQ(h.dw.SetPtzPosition(VIEW_SINGLE_RECTANGLE, 0, &camera), RESULT_SUCCESS);
            const dewarping::DewarpEngine* e = dewarping_test::EngineOf(h.dw);
            // Row 480, column 640 of the 1280 x 960 output, entry 615040 in row order. Table
            // entries count 1/32 of an input pixel, so an x of 700 is stored as 22400 and the
            // tolerance of 0.1 pixel is about three steps.
            const std::size_t centre = std::size_t(960 / 2) * 1280 + 1280 / 2;
            EXPECT_NEAR(e->remap.xTable[centre] / 32.0, p[0], 0.1) << position;
            EXPECT_NEAR(e->remap.yTable[centre] / 32.0, p[1], 0.1) << position;
        }
    }
}

// A 220-degree lens on the ceiling: at tilt 1 the view's outer edge reaches
// 110 degrees from the axis (less the margin), 20 degrees above the horizon;
// through a 180-degree lens it stops at the horizon, as the built-in model.
TEST(LensMembers, WideLensLetsACeilingCameraLookAboveTheHorizon) {
    // Half the view's nominal height, as an angle at its centre, zoom 1.
    const double edge = std::atan(0.75 * std::trunc(1280 * 0.9375) / 2 / (0.28 * 1280));
    // Worked through in degrees: the nominal view is 1200 wide and 900 high, so edge is atan(450 /
    // 358.4), about 51.5. The view centre may then tilt to about 110 - 0.8 - 51.5 = 57.7 through
    // the wide lens and to about 37.7 through the 180-degree one.
    const double margin = 0.8 * lens_truth::kDeg;
    const dewarping::PanTiltRanges wide =
        dewarping::LensPanTiltRange(1280, 1280, 1.0, 110 * lens_truth::kDeg);
    EXPECT_NEAR(wide.vertical + edge, 110 * lens_truth::kDeg - margin, 1e-6);
    const dewarping::PanTiltRanges narrow =
        dewarping::LensPanTiltRange(1280, 1280, 1.0, lens_truth::kPi / 2);
    EXPECT_NEAR(narrow.vertical + edge, lens_truth::kPi / 2 - margin, 1e-6);
    // The built-in model's range, from its own formula, agrees.
    EXPECT_NEAR(dewarping::PanTiltRange(1280, 1280, 1.0).vertical, narrow.vertical, 1e-6);
}

// The frame borrows the pixels: the vector must outlive it and must not be resized afterwards. A
// stride of w suits GRAY8 and both NV12 planes, whose interleaved chroma starts right after the w
// * h luma bytes; for RGB24 the caller has to set the stride itself.
tagFrame GreyFrame(std::vector<std::uint8_t>& bytes, int w, int h, ePixelFormat format) {
    tagFrame f{};
    f.width = w;
    f.height = h;
    f.format = format;
    f.planes[0] = bytes.data();
    f.strides[0] = w;
    if (format == PIXEL_FORMAT_NV12) {
        f.planes[1] = bytes.data() + std::size_t(w) * h;
        f.strides[1] = w;
    }
    return f;
}

TEST(LensMembers, FindsTheImageCircleInEveryFormat) {
    dewarping_test::CircleScene scene;
    scene.width = 960;
    scene.height = 720;
    scene.centerX = 486.25;
    scene.centerY = 352.5;
    scene.radius = 340;
    const std::vector<std::uint8_t> grey = dewarping_test::MakeCircleFrame(scene);
    CDewarping dw;
    dw.Initialize();

    std::vector<std::uint8_t> g = grey;
    std::vector<std::uint8_t> nv12 = grey;
    // NV12 takes one and a half bytes per pixel, and 128 is neutral chroma, so the picture stays
    // grey. The resize has to come before GreyFrame takes the data pointer, since it may move the
    // bytes.
    nv12.resize(grey.size() * 3 / 2, 128);
    std::vector<std::uint8_t> rgb(grey.size() * 3);
    for (std::size_t i = 0; i < grey.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
    tagFrame frames[3] = {GreyFrame(g, 960, 720, PIXEL_FORMAT_GRAY8),
                          GreyFrame(nv12, 960, 720, PIXEL_FORMAT_NV12),
                          GreyFrame(rgb, 960, 720, PIXEL_FORMAT_RGB24)};
    // GreyFrame set one byte per pixel; the packed colour rows are three times as long.
    frames[2].strides[0] = 960 * 3;
    for (const tagFrame& f : frames) {
        // The baseline's centre and radius are far from those of the scene, so a search that wrote
        // nothing could not pass. The tolerance of 0.005 of the radius is 1.7 pixels here.
        tagLens lens = Lens();
        double confidence = -1;
        ASSERT_EQ(dw.FindImageCircle(&f, &lens, &confidence), RESULT_SUCCESS) << f.format;
        EXPECT_NEAR(lens.centerX, scene.centerX, 0.005 * scene.radius) << f.format;
        EXPECT_NEAR(lens.centerY, scene.centerY, 0.005 * scene.radius) << f.format;
        EXPECT_NEAR(lens.radius, scene.radius, 0.005 * scene.radius) << f.format;
        EXPECT_EQ(lens.fieldOfView, 200);  // the rest of the record untouched
        EXPECT_GT(confidence, 0.5);
        EXPECT_LE(confidence, 1.0);
    }
    // A uniform picture has no circle edge to find. The record must keep its old centre, and the
    // null confidence pointer is accepted, unlike a null lens or frame.
    std::vector<std::uint8_t> flat(960 * 720, 90);
    const tagFrame uniform = GreyFrame(flat, 960, 720, PIXEL_FORMAT_GRAY8);
    tagLens lens = Lens();
    EXPECT_EQ(dw.FindImageCircle(&uniform, &lens, nullptr), RESULT_CIRCLE_NOT_FOUND);
    EXPECT_EQ(lens.centerX, 644.5);
    EXPECT_EQ(dw.FindImageCircle(&uniform, nullptr, nullptr), RESULT_NULL_POINTER);
    EXPECT_EQ(dw.FindImageCircle(nullptr, &lens, nullptr), RESULT_NULL_POINTER);
}

}  // namespace

// The ONVIF conversion through the public member, on the worked example of
// tests/lens/onvif_lens_test.cpp (a 1920 x 1080 stream, centre offset
// (0.05, -0.1), curve (45, 0.5), (90, 0.9), (105, 1.0), XFactor 1.6): the lens
// it gives is accepted as it is.
TEST(LensMembers, LensFromAnOnvifDescription) {
    CDewarping dw;
    dw.Initialize();
    const tagLensPoint curve[] = {{45, 0.5}, {90, 0.9}, {105, 1.0}};
    tagLens lens{};
    ASSERT_EQ(dw.LensFromOnvif(0.05, -0.1, curve, 3, 1.6, 1920, 1080, &lens), RESULT_SUCCESS);
    EXPECT_EQ(lens.projection, LENS_PROJECTION_TABLE);
    // The centre is 960 * 1.05 - 0.5 = 1007.5 across and 540 * 1.1 - 0.5 = 593.5 down: a negative
    // vertical offset moves it down the image, and the half pixel puts whole coordinates at pixel
    // centres.
    EXPECT_DOUBLE_EQ(lens.centerX, 1007.5);
    EXPECT_DOUBLE_EQ(lens.centerY, 593.5);
    // Half the stream's height, 1080 / 2. The field is twice the curve's last angle, 2 * 105, and
    // the pixel factor is the stream's aspect over XFactor, (16 / 9) / 1.6 = 10 / 9.
    EXPECT_DOUBLE_EQ(lens.radius, 540);
    EXPECT_DOUBLE_EQ(lens.fieldOfView, 210);
    EXPECT_DOUBLE_EQ(lens.pixelFactor, 10.0 / 9);
    ASSERT_EQ(lens.tablePoints, 3);
    EXPECT_DOUBLE_EQ(lens.table[1].radius, 0.9);
    EXPECT_EQ(dw.SetLens(&lens), RESULT_SUCCESS);

    // The refused calls below pass zero offsets, which would put the centre at 959.5 for this
    // width, so an unchanged 1007.5 shows that the centre was not written.
    const tagLens before = lens;
    EXPECT_EQ(dw.LensFromOnvif(0, 0, curve, 3, 0.0, 1920, 1080, &lens), RESULT_INVALID_LENS);
    EXPECT_EQ(dw.LensFromOnvif(0, 0, curve, 0, 1.6, 1920, 1080, &lens), RESULT_INVALID_LENS);
    EXPECT_EQ(dw.LensFromOnvif(0, 0, curve, 3, 1.6, 0, 1080, &lens), RESULT_INVALID_LENS);
    EXPECT_EQ(dw.LensFromOnvif(0, 0, nullptr, 3, 1.6, 1920, 1080, &lens), RESULT_NULL_POINTER);
    EXPECT_EQ(dw.LensFromOnvif(0, 0, curve, 3, 1.6, 1920, 1080, nullptr), RESULT_NULL_POINTER);
    EXPECT_EQ(lens.centerX, before.centerX);  // a refusal writes nothing
}
