/*
 * Draws synthetic frames whose circle is known and checks that FindImageCircle recovers it, or
 * reports the fitting status when there is none to find. A CircleScene describes the picture,
 * MakeCircleFrame renders it to grey bytes, and GuardedPlane lays those out in guarded memory and
 * describes them as the CirclePlane to be searched. One parameterised test runs the table of named
 * scenes, while the others cover centring, packed pixels, frames without a circle, long strips and
 * invalid planes. The circle in a result is compared only once its status is kFound.
 */
#include "calibration/circle_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/circle_frames.h"
#include "support/guarded_buffer.h"

namespace {

using dewarping::CirclePlane;
using dewarping::CircleSearch;
using dewarping::CircleStatus;
using dewarping::FindImageCircle;
using dewarping::PlaneRead;
using dewarping_test::CircleScene;
using dewarping_test::GuardedBuffer;
using dewarping_test::MakeCircleFrame;

// A grey frame copied into a guarded buffer with a padded stride: the padding
// is bright (a finder reading it would see a rim there), and the buffer ends
// with the last pixel of the last row (or, guardBefore, starts with the first
// pixel), so one byte read beyond the plane faults.
struct GuardedPlane {
    // The last row gets no padding, so 640 x 480 with a pad of 3 takes 479 * 643 + 640 = 308637
    // bytes. The grey vector is copied, so callers may pass a temporary.
    GuardedPlane(const std::vector<std::uint8_t>& grey, int w, int h, int pad, bool guardBefore)
        : stride(w + pad), buffer(static_cast<std::size_t>(h - 1) * (w + pad) + w, guardBefore) {
        std::memset(buffer.data(), 255, buffer.size());
        for (int y = 0; y < h; ++y)
            std::memcpy(buffer.data() + static_cast<std::size_t>(y) * stride, &grey[y * w], w);
        // The fields not set here keep their defaults, which suit one grey byte per pixel.
        plane.pixels = buffer.data();
        plane.rowStride = stride;
        plane.width = w;
        plane.height = h;
    }
    std::ptrdiff_t stride;
    GuardedBuffer buffer;
    // Points into buffer, so it can be searched only while this object is alive.
    CirclePlane plane;
};

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
struct Case {
    const char* name;
    CircleScene scene;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Sets the geometry only; the rest of the scene keeps the defaults of CircleScene until a case
// overrides it.
CircleScene Scene(int w, int h, double cx, double cy, double r) {
    CircleScene s;
    s.width = w;
    s.height = h;
    s.centerX = cx;
    s.centerY = cy;
    s.radius = r;
    return s;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // 399.5 is (800 - 1) / 2, the middle of the frame when positions name pixel centres.
    cases.push_back({"Inscribed", Scene(800, 800, 399.5, 399.5, 380)});
    // Shifted, yet still whole: it reaches x = 796.5 on the right and y = 11 at the top.
    cases.push_back({"OffCentre", Scene(800, 800, 436.5, 371.0, 360)});
    // The radius exceeds half the height but not half the width, so the rim is visible only at the
    // left and right, around x = 259.5 and 1659.5.
    cases.push_back({"CutTopBottom16x9", Scene(1920, 1080, 959.5, 539.5, 700)});
    cases.push_back({"CutTopBottomSmall", Scene(960, 540, 491.0, 262.5, 330)});
    {
        CircleScene s = Scene(800, 800, 399.5, 399.5, 398);  // a 180 degree look: touches all sides
        s.rimLevel = 0.6;
        cases.push_back({"Look180", s});
    }
    {
        // The nearest corner is about 561 pixels from the centre, so with a radius of 470 only the
        // four corners lie outside the circle.
        CircleScene s = Scene(800, 800, 402.0, 396.0, 470);  // 220 degrees: cut on all four sides
        s.rimLevel = 0.45;
        s.falloffPower = 4;
        cases.push_back({"Look220", s});
    }
    {
        CircleScene s = Scene(640, 480, 324.5, 239.5, 225);
        s.noise = 14;
        cases.push_back({"Noisy", s});
    }
    {
        CircleScene s = Scene(800, 800, 399.5, 399.5, 380);
        s.rimLevel = 0.3;
        s.brightness = 170;
        s.surround = 16;
        cases.push_back({"Vignetted", s});
    }
    {
        CircleScene s = Scene(640, 480, 312.0, 244.0, 230);
        // A brightness of 42 over a surround of 8 leaves little contrast for the rim, and the
        // noise cuts into it.
        s.brightness = 42;
        s.surround = 8;
        s.noise = 2;
        cases.push_back({"DarkScene", s});
    }
    {
        CircleScene s = Scene(640, 480, 319.5, 239.5, 235);
        s.brightness = 235;
        cases.push_back({"BrightScene", s});
    }
    {
        CircleScene s = Scene(800, 800, 399.5, 399.5, 385);
        s.darkRimObjects = 5;
        cases.push_back({"DarkObjectsOnRim", s});
    }
    {
        CircleScene s = Scene(960, 540, 479.5, 269.5, 310);
        s.caption = true;
        cases.push_back({"CaptionInTheSurround", s});
    }
    {
        CircleScene s = Scene(800, 800, 405.0, 395.5, 375);
        s.rimWidth = 9;  // a soft rim, as real lenses draw it
        cases.push_back({"SoftRim", s});
    }
    // Small enough to be searched without downsampling.
    cases.push_back({"FullResolution", Scene(480, 360, 238.0, 181.5, 170)});
    return cases;
}

class CircleFinderCases : public testing::TestWithParam<Case> {};

// Centre and radius within 0.5 % of the radius, read through a padded stride
// behind guard pages on either side.
TEST_P(CircleFinderCases, FindsTheCircle) {
    const CircleScene& sc = GetParam().scene;
    const std::vector<std::uint8_t> grey = MakeCircleFrame(sc);
    // A buffer is guarded at one end only, so each scene is searched twice to catch reads past the
    // end and reads before the start.
    for (bool guardBefore : {false, true}) {
        GuardedPlane g(grey, sc.width, sc.height, 13, guardBefore);
        const CircleSearch found = FindImageCircle(g.plane);
        // Fatal, because the circle means nothing without this status.
        ASSERT_EQ(found.status, CircleStatus::kFound) << "guard before " << guardBefore;
        // Scales with the circle: 1.9 pixels for a radius of 380, 0.85 for the smallest in the
        // table, 170.
        const double tolerance = 0.005 * sc.radius;
        EXPECT_NEAR(found.circle.centerX, sc.centerX, tolerance);
        EXPECT_NEAR(found.circle.centerY, sc.centerY, tolerance);
        EXPECT_NEAR(found.circle.radius, sc.radius, tolerance);
        EXPECT_GT(found.circle.confidence, 0.5);
        EXPECT_LE(found.circle.confidence, 1.0);
        // The largest of the three deviations, recorded as a percentage of the radius so that
        // scenes of different sizes compare.
        const double err = std::max({std::fabs(found.circle.centerX - sc.centerX),
                                     std::fabs(found.circle.centerY - sc.centerY),
                                     std::fabs(found.circle.radius - sc.radius)});
        // Recording a key again replaces its value, so each guard position has its own key; the
        // confidence kept is that of the second pass.
        RecordProperty(guardBefore ? "error_pct_of_radius_b" : "error_pct_of_radius",
                       std::to_string(100 * err / sc.radius));
        RecordProperty("confidence", std::to_string(found.circle.confidence));
    }
}

INSTANTIATE_TEST_SUITE_P(Synthetic, CircleFinderCases, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Positions name pixel centres: a circle drawn symmetrically in the frame has
// its centre at ((W - 1) / 2, (H - 1) / 2), not half a pixel off.
TEST(CircleFinder, CentreOfASymmetricCircleIsTheFrameMiddle) {
    // An even width puts the centre between two pixels (319.5), an odd one on a pixel (320).
    for (int w : {640, 641}) {
        CircleScene sc = Scene(w, 480, (w - 1) / 2.0, 239.5, 220);
        sc.noise = 0;
        GuardedPlane g(MakeCircleFrame(sc), sc.width, sc.height, 0, false);
        const CircleSearch found = FindImageCircle(g.plane);
        ASSERT_EQ(found.status, CircleStatus::kFound);
        // Far tighter than the half percent used elsewhere, which would be 1.1 pixels here and
        // would let a half-pixel shift pass.
        EXPECT_NEAR(found.circle.centerX, sc.centerX, 0.05) << w;
        EXPECT_NEAR(found.circle.centerY, sc.centerY, 0.05) << w;
        EXPECT_NEAR(found.circle.radius, sc.radius, 0.1) << w;
    }
}

// Packed pixels: the averaged first three bytes of RGB-like pixels, and one
// chosen byte of four, give the same circle as the grey plane.
TEST(CircleFinder, ReadsPackedPixels) {
    const CircleScene sc = Scene(640, 480, 322.0, 236.5, 228);
    const std::vector<std::uint8_t> grey = MakeCircleFrame(sc);
    for (int bpp : {3, 4}) {
        const int pad = 7;
        const std::ptrdiff_t stride = sc.width * bpp + pad;
        // Like GuardedPlane, the buffer stops at the last pixel and not at the last stride, so a
        // read beyond the picture hits the guard.
        GuardedBuffer buffer(static_cast<std::size_t>(sc.height - 1) * stride + sc.width * bpp);
        std::memset(buffer.data(), 255, buffer.size());
        for (int y = 0; y < sc.height; ++y) {
            for (int x = 0; x < sc.width; ++x) {
                std::uint8_t* p = buffer.data() + y * stride + x * bpp;
                const int v = grey[y * sc.width + x];
                // Colour channels that differ but average to the grey level.
                p[0] = static_cast<std::uint8_t>(std::max(0, v - v / 4));
                p[1] = static_cast<std::uint8_t>(v);
                // The third channel makes up the sum: grey 100 gives 75, 100 and 125. From grey
                // 205 on it is capped at 255 and the average falls a little below the grey level.
                p[2] = static_cast<std::uint8_t>(std::min(255, 3 * v - p[0] - p[1]));
                if (bpp == 4) p[3] = 255;  // alpha: opaque everywhere
            }
        }
        CirclePlane plane;
        plane.pixels = buffer.data();
        plane.rowStride = stride;
        plane.width = sc.width;
        plane.height = sc.height;
        plane.bytesPerPixel = bpp;
        for (PlaneRead read : {PlaneRead::kAverageOfThree, PlaneRead::kByte}) {
            plane.read = read;
            // Byte 1 holds the grey level unchanged, so the single-byte read sees the original
            // picture.
            plane.byteOffset = 1;
            const CircleSearch found = FindImageCircle(plane);
            ASSERT_EQ(found.status, CircleStatus::kFound) << bpp;
            EXPECT_NEAR(found.circle.centerX, sc.centerX, 0.005 * sc.radius) << bpp;
            EXPECT_NEAR(found.circle.centerY, sc.centerY, 0.005 * sc.radius) << bpp;
            EXPECT_NEAR(found.circle.radius, sc.radius, 0.005 * sc.radius) << bpp;
        }
        // The opaque alpha byte is uniform.
        if (bpp == 4) {
            plane.read = PlaneRead::kByte;
            plane.byteOffset = 3;
            // The picture is still present in the other three bytes, so this status shows that
            // only the chosen byte is read.
            EXPECT_EQ(FindImageCircle(plane).status, CircleStatus::kUniformFrame);
        }
    }
}

TEST(CircleFinder, UniformFramesAreNotFound) {
    for (double noise : {0.0, 6.0}) {
        for (int level : {0, 128, 255}) {
            std::vector<std::uint8_t> frame(640 * 480);
            // Created anew for each frame, so all levels get the same noise sequence and the
            // outcome is repeatable.
            dewarping_test::SceneRandom rnd(7);
            // Clamping matters at levels 0 and 255, where half of the noise is cut off; the frame
            // must still count as uniform.
            for (auto& b : frame)
                b = static_cast<std::uint8_t>(
                    std::min(255.0, std::max(0.0, std::round(level + noise * rnd.Noise()))));
            GuardedPlane g(frame, 640, 480, 0, false);
            EXPECT_EQ(FindImageCircle(g.plane).status, CircleStatus::kUniformFrame)
                << level << " " << noise;
        }
    }
}

// Long strips keep enough working samples across their short side.
TEST(CircleFinder, LongStripsAreSearched) {
    for (int vertical : {0, 1}) {
        const int w = vertical ? 40 : 4000, h = vertical ? 4000 : 40;
        const std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h, 90);
        GuardedPlane g(frame, w, h, 3, false);
        // This status, as opposed to kInvalidPlane, shows that a strip only 40 pixels across was
        // accepted and examined.
        EXPECT_EQ(FindImageCircle(g.plane).status, CircleStatus::kUniformFrame) << vertical;
        CircleScene sc = Scene(w, h, w / 2.0, h / 2.0, 15);
        GuardedPlane c(MakeCircleFrame(sc), w, h, 3, true);
        // Only acceptance of the plane is required; whether so small a circle is found is left
        // open.
        EXPECT_NE(FindImageCircle(c.plane).status, CircleStatus::kInvalidPlane) << vertical;
    }
}

// A textured scene over the whole frame (a rectilinear camera, or a fisheye
// cropped inside its circle) has no dark surround, bright or dark overall.
TEST(CircleFinder, FramesWithoutDarkSurroundAreNotFound) {
    for (double brightness : {60.0, 150.0}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            // The circle given here would leave the corners outside, about 550 pixels from the
            // centre; fillFrame is what takes the surround away.
            CircleScene sc = Scene(960, 540, 479.5, 269.5, 500);
            sc.fillFrame = true;
            sc.brightness = brightness;
            sc.seed = seed;
            GuardedPlane g(MakeCircleFrame(sc), sc.width, sc.height, 0, false);
            const CircleStatus status = FindImageCircle(g.plane).status;
            EXPECT_EQ(status, CircleStatus::kNoDarkSurround) << brightness << " " << seed;
        }
    }
}

// A sweep over random scenes, too slow for every run (about 10 s): dim,
// noisy, vignetted, soft-rimmed, with dark objects and captions. Nearly all
// are found within 0.5 % of the radius, and the misses have low confidence.
TEST(CircleFinder, DISABLED_RandomScenes) {
    // With a fixed seed the sweep repeats exactly. The draws below share one sequence, so adding
    // or reordering one changes all the scenes after it.
    dewarping_test::SceneRandom r(99);
    const int sizes[][2] = {{640, 480}, {800, 800}, {960, 540}, {1280, 720}, {1024, 1024}};
    int found = 0, accurate = 0;
    const int total = 300;
    for (int i = 0; i < total; ++i) {
        CircleScene s;
        s.width = sizes[i % 5][0];
        s.height = sizes[i % 5][1];
        const double shortSide = std::min(s.width, s.height);
        // For draws from 0 to 1 this is 0.3 to 0.65 of the short side, 144 to 312 pixels at 480.
        // Above one half the circle is cut by the frame.
        s.radius = shortSide * (0.3 + 0.35 * r.Uniform());
        s.centerX = (s.width - 1) / 2.0 + (r.Uniform() - 0.5) * 0.1 * shortSide;
        s.centerY = (s.height - 1) / 2.0 + (r.Uniform() - 0.5) * 0.1 * shortSide;
        s.brightness = 40 + 200 * r.Uniform();
        s.surround = 2 + 18 * r.Uniform();
        // Keeps the scene clearly above its surround: a surround of 20 needs a brightness of at
        // least 64, while one of 2 needs just 24.4 and changes nothing.
        s.brightness = std::max(s.brightness, 2.2 * s.surround + 20);
        s.noise = 1 + 10 * r.Uniform();
        s.rimLevel = 0.3 + 0.7 * r.Uniform();
        s.falloffPower = 1 + 4 * r.Uniform();
        s.rimWidth = 1 + 6 * r.Uniform();
        s.darkRimObjects = static_cast<int>(4 * r.Uniform());
        s.caption = r.Uniform() < 0.3;
        s.seed = i + 5;
        GuardedPlane g(MakeCircleFrame(s), s.width, s.height, 0, false);
        const CircleSearch res = FindImageCircle(g.plane);
        // A scene without a result is not judged here, but it still counts against the final
        // quota, which is taken from total.
        if (res.status != CircleStatus::kFound) continue;
        ++found;
        const double err = std::max({std::fabs(res.circle.centerX - s.centerX),
                                     std::fabs(res.circle.centerY - s.centerY),
                                     std::fabs(res.circle.radius - s.radius)});
        if (err <= 0.005 * s.radius)
            ++accurate;
        else
            EXPECT_LT(res.circle.confidence, 0.3) << "scene " << i;
    }
    // 300 * 97 / 100 is 291, so at most nine scenes may be missed or inaccurate.
    EXPECT_GE(accurate, total * 97 / 100) << found << " found";
}

TEST(CircleFinder, RefusesInvalidPlanes) {
    // Four bytes for each of the 64 x 64 pixels, more than the valid plane uses.
    std::vector<std::uint8_t> bytes(64 * 64 * 4, 0);
    CirclePlane good;
    good.pixels = bytes.data();
    good.rowStride = 64;
    good.width = 64;
    good.height = 64;
    struct Bad {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*spoil)(CirclePlane&);
    };
    const Bad bad[] = {
        {"null pixels", [](CirclePlane& p) { p.pixels = nullptr; }},
        {"too narrow", [](CirclePlane& p) { p.width = 31; }},
        {"too low", [](CirclePlane& p) { p.height = 31; }},
        {"negative width", [](CirclePlane& p) { p.width = -64; }},
        {"short stride", [](CirclePlane& p) { p.rowStride = 63; }},
        {"negative stride", [](CirclePlane& p) { p.rowStride = -64; }},
        {"no bytes per pixel", [](CirclePlane& p) { p.bytesPerPixel = 0; }},
        {"byte beyond the pixel", [](CirclePlane& p) { p.byteOffset = 1; }},
        {"negative byte", [](CirclePlane& p) { p.byteOffset = -1; }},
        {"three bytes from one", [](CirclePlane& p) { p.read = PlaneRead::kAverageOfThree; }},
        {"stride short of bpp", [](CirclePlane& p) { p.bytesPerPixel = 2; }},
    };
    // The unspoiled plane must be accepted first, or the refusals below would prove nothing. Its
    // zero bytes make it a uniform frame.
    ASSERT_EQ(FindImageCircle(good).status, CircleStatus::kUniformFrame);
    for (const Bad& b : bad) {
        // A fresh copy for each entry, so exactly one defect is tested at a time.
        CirclePlane p = good;
        b.spoil(p);
        EXPECT_EQ(FindImageCircle(p).status, CircleStatus::kInvalidPlane) << b.what;
    }
}

}  // namespace
