// The viewer's calibration: handles that move the centre and the radius as
// the pointer does, circle detection on a synthetic frame, field-of-view
// limits, and an overlay that stays inside the frame's picture.
#include "calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(Calibration, StartsFromTheFramesCentredCircle) {
    const Calibration c(640, 480);
    const tagLens& l = c.Settings().lens;
    EXPECT_EQ(l.projection, LENS_PROJECTION_EQUIDISTANT);
    EXPECT_EQ(l.centerX, 319.5);
    EXPECT_EQ(l.centerY, 239.5);
    EXPECT_EQ(l.radius, 240);
    EXPECT_EQ(l.fieldOfView, 180);
    EXPECT_EQ(l.pixelFactor, 1);
    EXPECT_EQ(c.Settings().mountTilt, 0);
}

// Centre (319.5, 239.5), radius 240, grab radius 12.
struct DragCase {
    const char* name;
    double downX, downY, moveX, moveY;
    Calibration::Grab held;
    double centerX, centerY, radius;  // after the move
};

const DragCase kDrags[] = {
    // Held 3 px off the centre: the centre follows the displacement, (+40, +25).
    {"Center", 322.5, 237.5, 362.5, 262.5, Calibration::Grab::kCenter, 359.5, 264.5, 240},
    // Held 5 px inside the rim, let go 3-4-5 from the centre.
    {"Rim", 554.5, 239.5, 319.5 + 30, 239.5 + 40, Calibration::Grab::kRim, 319.5, 239.5, 50},
    {"RimAbove", 319.5, 239.5 - 250, 319.5, 239.5 - 300, Calibration::Grab::kRim, 319.5, 239.5,
     300},
    {"FarFromBoth", 319.5 + 120, 239.5, 10, 10, Calibration::Grab::kNone, 319.5, 239.5, 240},
    {"OutsideTheRim", 319.5 + 260, 239.5, 0, 0, Calibration::Grab::kNone, 319.5, 239.5, 240},
    {"RimToTheCentre", 559.5, 239.5, 319.5, 239.5, Calibration::Grab::kRim, 319.5, 239.5, 1},
};

TEST(Calibration, PointerDragsTheCentreByItsDisplacementAndTheRimToItsDistance) {
    for (const DragCase& d : kDrags) {
        SCOPED_TRACE(d.name);
        Calibration c(640, 480);
        c.PointerDown(d.downX, d.downY);
        EXPECT_EQ(c.Held(), d.held);
        EXPECT_EQ(c.Settings().lens.radius, 240) << "a press alone changes nothing";
        c.PointerMove((d.downX + d.moveX) / 2, (d.downY + d.moveY) / 2);
        c.PointerMove(d.moveX, d.moveY);
        c.PointerUp();
        c.PointerMove(d.moveX + 100, d.moveY + 100);  // let go: no longer moves
        EXPECT_EQ(c.Held(), Calibration::Grab::kNone);
        EXPECT_DOUBLE_EQ(c.Settings().lens.centerX, d.centerX);
        EXPECT_DOUBLE_EQ(c.Settings().lens.centerY, d.centerY);
        EXPECT_DOUBLE_EQ(c.Settings().lens.radius, d.radius);
    }
}

TEST(Calibration, GrabRadiusAndTheNearerHandle) {
    Calibration c(640, 480);
    EXPECT_EQ(c.HitTest(319.5 + 20, 239.5), Calibration::Grab::kNone);
    c.SetGrabRadius(25);
    EXPECT_EQ(c.HitTest(319.5 + 20, 239.5), Calibration::Grab::kCenter);
    // A circle smaller than both grab areas: the nearer one wins.
    LensSettings s = c.Settings();
    s.lens.radius = 30;
    c.SetSettings(s);
    EXPECT_EQ(c.HitTest(319.5 + 14, 239.5), Calibration::Grab::kCenter);
    EXPECT_EQ(c.HitTest(319.5 + 16, 239.5), Calibration::Grab::kRim);
    // A stretched lens: its rim is an ellipse twice as wide as high.
    s.lens.radius = 100;
    s.lens.pixelFactor = 2;
    c.SetSettings(s);
    EXPECT_EQ(c.HitTest(319.5 + 198, 239.5), Calibration::Grab::kRim);
    EXPECT_EQ(c.HitTest(319.5, 239.5 + 198), Calibration::Grab::kNone);
    EXPECT_EQ(c.HitTest(319.5, 239.5 + 98), Calibration::Grab::kRim);
}

TEST(Calibration, SettingsWithoutALensStartFromTheFramesCircle) {
    Calibration c(800, 600);
    LensSettings s;
    s.mountTilt = 3;
    c.SetSettings(s);
    EXPECT_EQ(c.Settings().lens.projection, LENS_PROJECTION_EQUIDISTANT);
    EXPECT_EQ(c.Settings().lens.radius, 300);
    EXPECT_EQ(c.Settings().mountTilt, 3);
}

// A bright disc on black, its rim antialiased by 8 x 8 samples per pixel.
std::vector<unsigned char> Disc(int w, int h, double cx, double cy, double r) {
    std::vector<unsigned char> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 8; ++sy) {
                for (int sx = 0; sx < 8; ++sx) {
                    const double px = x - 0.5 + (sx + 0.5) / 8, py = y - 0.5 + (sy + 0.5) / 8;
                    inside += std::hypot(px - cx, py - cy) <= r;
                }
            }
            plane[static_cast<std::size_t>(y) * w + x] =
                static_cast<unsigned char>(8 + (200 - 8) * inside / 64);
        }
    }
    return plane;
}

TEST(Calibration, DetectFindsABrightDisc) {
    const int w = 640, h = 480;
    const double cx = 331.3, cy = 236.7, r = 201.4;
    std::vector<unsigned char> plane = Disc(w, h, cx, cy, r);
    tagFrame frame{};
    frame.width = w;
    frame.height = h;
    frame.format = PIXEL_FORMAT_GRAY8;
    frame.planes[0] = plane.data();
    frame.strides[0] = w;

    Calibration c(w, h);
    c.NextProjection();  // equisolid: detection keeps it
    ASSERT_TRUE(c.Detect(frame));
    const tagLens& l = c.Settings().lens;
    EXPECT_NEAR(l.radius, r, 0.005 * r);
    EXPECT_NEAR(l.centerX, cx, 0.005 * r);
    EXPECT_NEAR(l.centerY, cy, 0.005 * r);
    EXPECT_EQ(l.projection, LENS_PROJECTION_EQUISOLID);
    EXPECT_GT(c.DetectConfidence(), 0.5);

    // A black frame has no circle: the lens stays.
    const tagLens before = l;
    std::fill(plane.begin(), plane.end(), 0);
    EXPECT_FALSE(c.Detect(frame));
    EXPECT_EQ(c.Settings().lens.radius, before.radius);
    EXPECT_EQ(c.Settings().lens.centerX, before.centerX);
}

struct FovCase {
    const char* name;
    int projection;
    double start, change;
    double expected;
};

TEST(Calibration, FieldOfViewStaysInTheProjectionsRange) {
    const FovCase cases[] = {
        {"Equidistant", LENS_PROJECTION_EQUIDISTANT, 180, 15, 195},
        {"EquidistantWide", LENS_PROJECTION_EQUIDISTANT, 180, 500, 359},
        {"EquidistantNarrow", LENS_PROJECTION_EQUIDISTANT, 180, -500, 1},
        {"Stereographic", LENS_PROJECTION_STEREOGRAPHIC, 350, 20, 359},
        {"Orthographic", LENS_PROJECTION_ORTHOGRAPHIC, 170, 30, 180},
        {"OrthographicNarrower", LENS_PROJECTION_ORTHOGRAPHIC, 180, -5, 175},
    };
    for (const FovCase& f : cases) {
        SCOPED_TRACE(f.name);
        Calibration c(640, 480);
        LensSettings s = c.Settings();
        s.lens.projection = f.projection;
        s.lens.fieldOfView = f.start;
        c.SetSettings(s);
        c.AdjustFieldOfView(f.change);
        EXPECT_EQ(c.Settings().lens.fieldOfView, f.expected);
    }
}

TEST(Calibration, PolynomialAndTableReachOnlyAsFarAsTheLibraryTakesThem) {
    CDewarping judge;
    judge.Initialize();
    Calibration c(640, 480);
    LensSettings s = c.Settings();
    // theta (1 - 0.1 theta^2) stops increasing at theta^2 = 1 / 0.3.
    s.lens.projection = LENS_PROJECTION_POLYNOMIAL;
    s.lens.fieldOfView = 190;
    s.lens.k[0] = -0.1;
    c.SetSettings(s);
    c.AdjustFieldOfView(100);
    const double limit = 2 * std::sqrt(1 / 0.3) * 180 / M_PI;  // 209.2 degrees
    EXPECT_LT(c.Settings().lens.fieldOfView, limit);
    EXPECT_GT(c.Settings().lens.fieldOfView, limit - 0.2);
    EXPECT_EQ(judge.SetLens(&c.Settings().lens), RESULT_SUCCESS);

    // A table whose last sample is at 100 degrees reaches a 200-degree field.
    s.lens = c.Settings().lens;
    s.lens.projection = LENS_PROJECTION_TABLE;
    s.lens.fieldOfView = 180;
    s.lens.tablePoints = 3;
    s.lens.table[0] = {30, 0.3};
    s.lens.table[1] = {60, 0.6};
    s.lens.table[2] = {100, 1};
    c.SetSettings(s);
    c.AdjustFieldOfView(50);
    EXPECT_NEAR(c.Settings().lens.fieldOfView, 200, 1e-9);
    EXPECT_EQ(judge.SetLens(&c.Settings().lens), RESULT_SUCCESS);
    c.AdjustFieldOfView(-500);
    EXPECT_EQ(c.Settings().lens.fieldOfView, 1);
}

TEST(Calibration, NextProjectionCyclesTheClosedForms) {
    Calibration c(640, 480);
    LensSettings s = c.Settings();
    s.lens.fieldOfView = 200;
    c.SetSettings(s);
    const int order[] = {LENS_PROJECTION_EQUISOLID, LENS_PROJECTION_STEREOGRAPHIC,
                         LENS_PROJECTION_ORTHOGRAPHIC, LENS_PROJECTION_EQUIDISTANT};
    const double fov[] = {200, 200, 180, 180};  // the orthographic stops at 180
    for (int i = 0; i < 4; ++i) {
        c.NextProjection();
        EXPECT_EQ(c.Settings().lens.projection, order[i]);
        EXPECT_EQ(c.Settings().lens.fieldOfView, fov[i]);
    }
    s.lens.projection = LENS_PROJECTION_TABLE;
    c.SetSettings(s);
    c.NextProjection();
    EXPECT_EQ(c.Settings().lens.projection, LENS_PROJECTION_EQUIDISTANT);
}

// The overlay over a picture of a 400 x 300 frame in a 200 x 150 window
// whose rows carry 12 bytes of padding, with guard bytes after the last row.
struct OverlayCase {
    const char* name;
    double scale, offsetX, offsetY;
    int x0, y0, x1, y1;  // the picture's pixels in the window, x1 and y1 exclusive
};

TEST(Calibration, OverlayTouchesOnlyThePicture) {
    const int w = 200, h = 150, stride = w * 4 + 12, guard = 64;
    const std::uint8_t fill = 0x5a;
    const OverlayCase cases[] = {
        // Left part cut off: the picture spans window x [-30.25, 169.75), y [20, 170).
        {"CutLeftAndBottom", 0.5, -30.25, 20, 0, 20, 170, 150},
        // Well inside: x [10.6, 130.6), y [5.2, 95.2).
        {"Inside", 0.3, 10.6, 5.2, 11, 5, 130, 95},
        // Larger than the window all round.
        {"Beyond", 2, -150, -400, 0, 0, 200, 150},
    };
    for (const OverlayCase& o : cases) {
        SCOPED_TRACE(o.name);
        Calibration c(400, 300);
        // A circle running off the frame, its centre near the top-left corner.
        LensSettings s = c.Settings();
        s.lens.centerX = 30;
        s.lens.centerY = 25;
        s.lens.radius = 260;
        c.SetSettings(s);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * h + guard, fill);
        c.DrawOverlay(buffer.data(), w, h, stride, o.scale, o.offsetX, o.offsetY);

        int drawn = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const int y = static_cast<int>(i / stride), x = static_cast<int>(i % stride) / 4;
            const bool inside = y < h && x < w && x >= o.x0 && x < o.x1 && y >= o.y0 && y < o.y1;
            if (!inside) {
                ASSERT_EQ(buffer[i], fill) << "byte " << i << " (x " << x << ", y " << y << ")";
            } else if (i % 4 == 3) {
                drawn += buffer[i] == 255;
            }
        }
        EXPECT_GT(drawn, 20);
        // The rim's lowest point, straight below the centre, where it is in view.
        const double wx = o.offsetX + 30.5 * o.scale - 0.5;
        const double wy = o.offsetY + (25 + 260 + 0.5) * o.scale - 0.5;
        const int px = static_cast<int>(std::floor(wx + 0.5)),
                  py = static_cast<int>(std::floor(wy));
        if (px >= o.x0 && px < o.x1 && py >= o.y0 && py < o.y1) {
            const std::uint8_t* p = &buffer[static_cast<std::size_t>(py) * stride + px * 4];
            EXPECT_EQ(p[1], 255) << "no rim at " << px << ", " << py;
            EXPECT_EQ(p[3], 255);
        }
    }
}

}  // namespace
