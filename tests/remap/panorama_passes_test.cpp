// Panorama passes: the double panorama's strip shift for the pan angles that
// matter, checked pixel by pixel, and the wall panorama's range tests at both
// edges; seeded random tables against the plain-loop oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "remap/packed_table.h"
#include "support/plan_passes.h"
#include "remap/remap_reference.h"

namespace {

using dewarping::BandOptions;
using dewarping::Filter;
using dewarping::RemapTable;
using namespace dewarping_test;

constexpr double kPi = 3.14159265358979323846;
constexpr double kReference = kPi;  // the direction the table is built for

// Tests vary this count to change how many bands a pass is split into; the expected bytes stay the
// same whatever the count.
BandOptions Processors(int n) {
    BandOptions o;
    o.processors = n;
    return o;
}

// The pan is an absolute direction, while the function under test takes the rotation away from the
// table's direction, so the test subtracts kReference first. The width is that of one output row,
// which is half the strip, so shifts run over twice that width.
struct ShiftCase {
    const char* name;
    double pan;  // radians
    int width;
    int shift;
};

class DoublePanoramaShift : public testing::TestWithParam<ShiftCase> {};

TEST_P(DoublePanoramaShift, Columns) {
    const ShiftCase& c = GetParam();
    EXPECT_EQ(dewarping::DoublePanoramaShift(c.pan - kReference, c.width), c.shift);
}

// A full turn is 2 * width columns, and a negative rotation shifts to the right. PanHalfPi is a
// quarter turn back: 1280 / 4 = 320. At width 641 the quarter is 320.5 and the fraction is
// dropped, and 0.999 of a turn gives 1278.72, hence 1278. PanZero and PanTwoPi are half a turn
// either way, and both land on 640. A NaN pan must give shift 0.
INSTANTIATE_TEST_SUITE_P(
    Pans, DoublePanoramaShift,
    testing::Values(ShiftCase{"PanPi", kPi, 640, 0}, ShiftCase{"PanZero", 0, 640, 640},
                    ShiftCase{"PanHalfPi", kPi / 2, 640, 320},
                    ShiftCase{"PanHalfPiOddWidth", kPi / 2, 641, 320},
                    ShiftCase{"PanTwoPi", 2 * kPi, 640, 640},
                    ShiftCase{"G0999", kReference - 0.999 * 6.283185307179586, 640, 1278},
                    ShiftCase{"NotANumber", std::nan(""), 640, 0}),
    [](const testing::TestParamInfo<ShiftCase>& i) { return i.param.name; });

// A nearest table whose every entry names a distinct input pixel, so each
// output pixel tells which strip position it came from. Entry (c, r) points
// at input pixel (c + 1, r), labelled with c and r + 1; (0, 0) stays unused.
struct LabelledPanorama {
    Image in;
    RemapTable table;
    LabelledPanorama(int w, int h2) : in(w + 1, 2 * h2, 3), table(MakeTable(w, 2 * h2)) {
        for (int y = 0; y < in.height; ++y) {
            for (int x = 0; x < w; ++x) {
                // The column label needs two bytes because widths reach 640: column 639 is stored
                // as 127 and 2. The row label starts at 1, so a black pixel decodes to row -1 and
                // cannot pass for row 0. It has one byte only, so a panorama of more than 255 rows
                // would give ambiguous labels.
                std::uint8_t* p = in.At(x + 1, y);
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(x >> 8);
                p[2] = static_cast<std::uint8_t>(y + 1);
                table.xTable[y * w + x] = x + 1;
                table.yTable[y * w + x] = y;
            }
        }
    }
    // Strip position of the entry that fed output pixel (c, r).
    static int Position(const Image& out, int c, int r) {
        // The strip is the top half's row followed by the bottom half's row, so a bottom-half
        // label adds one output width. With width 20, column 13 of the bottom half is position 33.
        // The output must have the same width and height as the labelled table for this to hold.
        const std::uint8_t* p = out.At(c, r);
        const int half = (p[2] - 1) >= out.height / 2 ? 1 : 0;
        return (p[0] | (p[1] << 8)) + half * out.width;
    }
};

// Walks each strip row across both halves of the output and compares the label found there with
// the position the shift predicts. Labels make a wrong result readable as a wrong strip position
// rather than just a wrong colour.
TEST(RemapDoublePanorama, StripShiftPixelByPixel) {
    const struct {
        double pan;
        int width;
        int shift;
    } cases[] = {{kPi, 20, 0},      {0, 20, 20},
                 {kPi / 2, 20, 10}, {kPi / 2, 21, 10},
                 {2 * kPi, 20, 20}, {kReference - 0.999 * 6.283185307179586, 640, 1278}};
    for (const auto& c : cases) {
        const int h2 = 3;
        LabelledPanorama lp(c.width, h2);
        Image out(c.width, 2 * h2, 4);
        GuardedFrames run(lp.in, out);
        dewarping_test::RemapDoublePanorama(Filter::kNearest, c.pan - kReference,
                                       InOf(run.input.data(), lp.in), OutOf(run.output.data(), out),
                                       lp.table, Processors(2));
        const Image got = run.Output(out);
        const int strip = 2 * c.width;
        for (int r = 0; r < h2; ++r) {
            for (int q = 0; q < strip; ++q) {
                // Strip column q lies in the top half up to the width and continues in the bottom
                // half, h2 rows further down.
                const int col = q < c.width ? q : q - c.width;
                const int row = q < c.width ? r : r + h2;
                // Output column q shows the table position that lies shift columns before it,
                // wrapped around the strip. The second addition is needed because % keeps the sign
                // of a negative left side: with width 20, shift 10 and q 3, -7 becomes 33.
                const int p = ((q - c.shift) % strip + strip) % strip;
                ASSERT_EQ(LabelledPanorama::Position(got, col, row), p)
                    << "pan " << c.pan << " width " << c.width << " q " << q;
                // The input has three channels, so the fourth output byte has to be filled in by
                // the pass as opaque.
                ASSERT_EQ(got.At(col, row)[3], 255);
                // Position only tells the two halves apart; this also pins the exact row, so that
                // a shift moving pixels between rows of one half would show.
                ASSERT_EQ(got.At(col, row)[2] - 1, p < c.width ? r : r + h2);
            }
        }
        EXPECT_TRUE(run.InputUnchanged(lp.in));
    }
}

// The same mapping with plain numbers: position 5 shifted by 1278 lands on (5 + 1278) mod 1280 =
// 3, so the wrap at the strip's end is crossed. The rotation is passed directly, without going
// through a pan angle.
TEST(RemapDoublePanorama, Width640G0999MovesPosition5To3) {
    LabelledPanorama lp(640, 1);
    Image out(640, 2, 3);
    GuardedFrames run(lp.in, out);
    dewarping_test::RemapDoublePanorama(Filter::kNearest, -0.999 * 6.283185307179586,
                                   InOf(run.input.data(), lp.in), OutOf(run.output.data(), out),
                                   lp.table, Processors(1));
    EXPECT_EQ(LabelledPanorama::Position(run.Output(out), 3, 0), 5);
}

// The two pans are rotations of -pi and +pi, half a turn in opposite directions, and both shift
// the 62-column strip by 31. The processor counts differ on purpose, so equal bytes also show that
// the split does not matter.
TEST(RemapDoublePanorama, PanZeroAndTwoPiGiveEqualBytes) {
    Image in(50, 40, 3);
    FillRandom(in.bytes, 20);
    RemapTable t = MakeTable(31, 12);
    FillRandomTable(t, 50, 40, true, 21);
    Image out(31, 12, 4);
    GuardedFrames a(in, out), b(in, out);
    dewarping_test::RemapDoublePanorama(Filter::kBilinear, 0 - kReference, InOf(a.input.data(), in),
                                   OutOf(a.output.data(), out), t, Processors(3));
    dewarping_test::RemapDoublePanorama(Filter::kBilinear, 2 * kPi - kReference,
                                   InOf(b.input.data(), in), OutOf(b.output.data(), out), t,
                                   Processors(5));
    EXPECT_TRUE(a.Output(out).bytes == b.Output(out).bytes);
}

// Wall bilinear window: integer parts 1 .. size - 3 on both axes.
TEST(RemapWallPanorama, BilinearRangeAtBothEdges) {
    const int w = 10, h = 8;
    Image in(w, h, 3);
    FillRandom(in.bytes, 22);
    // Coordinates are in 1/32 pixel. Most cases hold one axis at 64, well inside, and step the
    // other across a limit. Across, 32 is the first value sampled and 7 * 32 + 31 = 255 the last,
    // with 256 outside; down, the last is 5 * 32 + 31 = 191.
    const struct {
        std::int32_t x, y;
        bool sampled;
    } cases[] = {
        {31, 64, false},
        {32, 64, true},
        {(w - 3) * 32 + 31, 64, true},
        {(w - 2) * 32, 64, false},
        {64, 31, false},
        {64, 32, true},
        {64, (h - 3) * 32 + 31, true},
        {64, (h - 2) * 32, false},
        {0, 0, false},
        {-32, 64, false},
        {64, -1, false},
    };
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    Image out(n, 1, 4);
    RemapTable t = MakeTable(n, 1);
    for (int i = 0; i < n; ++i) {
        t.xTable[i] = cases[i].x;
        t.yTable[i] = cases[i].y;
    }
    GuardedFrames run(in, out);
    dewarping_test::RemapWallPanorama(Filter::kBilinear, InOf(run.input.data(), in),
                                 OutOf(run.output.data(), out), t, Processors(1));
    const Image got = run.Output(out);
    for (int i = 0; i < n; ++i) {
        std::uint8_t v[3] = {0, 0, 0};
        // The case table alone decides whether a sample is expected; the reference sampler only
        // supplies its value. Entries outside the window must come out black, yet still opaque.
        if (cases[i].sampled) RefSample(RefKind::kBilinear, in, cases[i].x, cases[i].y, v);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got.At(i, 0)[k], v[k]) << "case " << i;
        EXPECT_EQ(got.At(i, 0)[3], 255);
    }
}

// The nearest rule accepts whole pixels from 0 to size - 1 on both axes, and entry (0, 0) is an
// ordinary sample rather than a mark for "no source".
TEST(RemapWallPanorama, NearestRangeAndRealCorner) {
    const int w = 6, h = 5;
    Image in(w, h, 4);
    FillRandom(in.bytes, 23);
    // Random filling could leave a zero here, which would look the same as a rejected entry. A
    // fixed non-zero value makes the corner check at the end conclusive.
    in.At(0, 0)[0] = 200;
    const struct {
        std::int32_t x, y;
        bool sampled;
    } cases[] = {{-1, 5, false}, {0, 0, true},   {w - 1, h - 1, true}, {w, 0, false},
                 {0, h, false},  {0, -1, false}, {3, 2, true}};
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    Image out(n, 1, 3);
    RemapTable t = MakeTable(n, 1);
    for (int i = 0; i < n; ++i) {
        t.xTable[i] = cases[i].x;
        t.yTable[i] = cases[i].y;
    }
    GuardedFrames run(in, out);
    dewarping_test::RemapWallPanorama(Filter::kNearest, InOf(run.input.data(), in),
                                 OutOf(run.output.data(), out), t, Processors(1));
    const Image got = run.Output(out);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Nearest sampling copies a pixel unchanged, so the input itself serves as the
            // expected value and no reference sampler is needed.
            const int want = cases[i].sampled ? in.At(cases[i].x, cases[i].y)[k] : 0;
            EXPECT_EQ(got.At(i, 0)[k], want) << "case " << i;
        }
    }
    EXPECT_EQ(got.At(1, 0)[0], 200);
    EXPECT_TRUE(run.InputUnchanged(in));
}

using RandomCase = std::tuple<int, int, Filter, int, int>;  // in, out, sampling, width, bands

class PanoramaRandom : public testing::TestWithParam<RandomCase> {};

// The output starts with random bytes and the expected image is a copy of it, so a byte the oracle
// leaves alone must also survive the pass. The seed depends only on the parameters, which makes a
// failing case repeatable.
TEST_P(PanoramaRandom, DoublePanoramaMatchesOracle) {
    const auto [ib, ob, s, width, bands] = GetParam();
    const std::uint32_t seed = static_cast<std::uint32_t>(width * 17 + ib * 5 + ob + bands * 3);
    Image in(width + 3, 20, ib);
    FillRandom(in.bytes, seed);
    Image out(width, 15, ob);  // odd height: the last row is no strip's
    FillRandom(out.bytes, seed + 1);
    RemapTable t = MakeTable(out.width, out.height);
    FillRandomTable(t, in.width, in.height, s == Filter::kBilinear, seed + 2);
    // The full entries, then the packed words: the oracle reads the entries.
    for (bool packed : {false, true}) {
        if (packed) {
            dewarping::PackTable(t, dewarping_test::DoublePanoramaKinds(s), in.width, in.height);
            // Without this check a failed packing would go unnoticed: the pass would fall back to
            // the full entries and the second round would repeat the first.
            ASSERT_TRUE(t.packed.current);
        }
        for (double rotation : {0.0, -kPi, 1.0, -2.5, 7.0}) {
            // The oracle takes its shift from the production function, so this test covers how
            // pixels are moved and sampled, not the angle arithmetic, which the fixed shift cases
            // cover. Rotation 7.0 is more than a full turn and so exercises the wrap.
            const int shift = dewarping::DoublePanoramaShift(rotation, width);
            Image want = out;
            RefDoublePanorama(s, shift, in, t, want);
            GuardedFrames run(in, out);
            dewarping_test::RemapDoublePanorama(s, rotation, InOf(run.input.data(), in),
                                           OutOf(run.output.data(), out), t, Processors(bands));
            EXPECT_TRUE(run.Output(out).bytes == want.bytes)
                << "seed " << seed << " rot " << rotation << " " << packed;
            EXPECT_TRUE(run.InputUnchanged(in));
        }
    }
}

// The wall panorama has no rotation, so one expected image serves both the full entries and the
// packed words.
TEST_P(PanoramaRandom, WallPanoramaMatchesOracle) {
    const auto [ib, ob, s, width, bands] = GetParam();
    const std::uint32_t seed = static_cast<std::uint32_t>(width * 19 + ib * 3 + ob * 7 + bands);
    Image in(width + 5, 18, ib);
    FillRandom(in.bytes, seed);
    Image out(width, 13, ob);
    FillRandom(out.bytes, seed + 1);
    RemapTable t = MakeTable(out.width, out.height);
    FillRandomTable(t, in.width, in.height, s == Filter::kBilinear, seed + 2);
    Image want = out;
    RefWallPanorama(s, in, t, want);
    for (bool packed : {false, true}) {
        if (packed) {
            dewarping::PackTable(t, dewarping_test::WallPanoramaKinds(s), in.width, in.height);
            ASSERT_TRUE(t.packed.current);
        }
        GuardedFrames run(in, out, true);
        dewarping_test::RemapWallPanorama(s, InOf(run.input.data(), in), OutOf(run.output.data(), out),
                                     t, Processors(bands));
        EXPECT_TRUE(run.Output(out).bytes == want.bytes) << "seed " << seed << " " << packed;
        EXPECT_TRUE(run.InputUnchanged(in));
    }
}

// Width 1 gives the smallest possible strip, two columns. The band count 40 exceeds the 15 and 13
// output rows of the two tests, so there are more bands asked for than rows to share out.
INSTANTIATE_TEST_SUITE_P(Sweep, PanoramaRandom,
                         testing::Combine(testing::Values(3, 4), testing::Values(3, 4),
                                          testing::Values(Filter::kNearest, Filter::kBilinear),
                                          testing::Values(1, 5, 32), testing::Values(1, 4, 40)),
                         [](const testing::TestParamInfo<RandomCase>& i) {
                             // Test names must be unique and limited to letters, digits and
                             // underscores, so every parameter goes in, as in 3to4BilinearW5B40.
                             return std::to_string(std::get<0>(i.param)) + "to" +
                                    std::to_string(std::get<1>(i.param)) +
                                    (std::get<2>(i.param) == Filter::kBilinear ? "Bilinear"
                                                                               : "Nearest") +
                                    "W" + std::to_string(std::get<3>(i.param)) + "B" +
                                    std::to_string(std::get<4>(i.param));
                         });

}  // namespace
