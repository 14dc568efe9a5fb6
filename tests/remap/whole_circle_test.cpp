// ScaleWholeCircle: the 15-bit stepping examples, the last column and row
// kept inside the frame (guard page right after the input), byte 3 = 255.
#include <gtest/gtest.h>

#include "support/plan_passes.h"
#include "remap/remap_reference.h"

namespace {

using namespace dewarping_test;

// Each input pixel carries its own coordinates.
Image Labelled(int w, int h, int bpp) {
    Image in(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = in.At(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            // Bits 8 to 11 of x go in the low half and those of y in the high half, so labels hold
            // up to 4095. Pixel (639, 479) is stored as 127, 223, 18.
            p[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
            // Differs from 255, so an output byte 3 copied from the input would be noticed.
            if (bpp == 4) p[3] = 9;
        }
    }
    return in;
}
int SourceX(const std::uint8_t* p) { return p[0] | ((p[2] & 15) << 8); }
int SourceY(const std::uint8_t* p) { return p[1] | ((p[2] >> 4) << 8); }

Image Scale(const Image& in, int w, int h, int bpp) {
    Image out(w, h, bpp);
    GuardedFrames run(in, out);
    dewarping_test::ScaleWholeCircle(InOf(run.input.data(), in), OutOf(run.output.data(), out));
    EXPECT_TRUE(run.InputUnchanged(in));
    return run.Output(out);
}

TEST(ScaleWholeCircle, HalfSize) {
    const Image in = Labelled(640, 480, 3);
    const Image out = Scale(in, 320, 240, 4);
    // Columns step before reading, rows after: the step is (640 << 15) / 320 = 65536, so column c
    // reads 2 * (c + 1) while row r reads 2 * r.
    for (int c = 0; c <= 318; ++c) ASSERT_EQ(SourceX(out.At(c, 0)), 2 * c + 2) << c;
    EXPECT_EQ(SourceX(out.At(319, 0)), 639);  // step lands on 640: last column
    for (int r = 0; r < 240; ++r) ASSERT_EQ(SourceY(out.At(5, r)), 2 * r) << r;
    for (int i = 0; i < 320 * 240; ++i) ASSERT_EQ(out.bytes[i * 4 + 3], 255);
}

TEST(ScaleWholeCircle, Enlarge640To800) {
    const Image in = Labelled(640, 480, 4);
    const Image out = Scale(in, 800, 600, 3);
    EXPECT_EQ(SourceX(out.At(0, 0)), 0);
    EXPECT_EQ(SourceX(out.At(1, 0)), 1);
    // The step 26214.4 is cut to 26214, and 5 * 26214 = 131070 falls just short of 4 << 15 =
    // 131072, hence 3 and not 4.
    EXPECT_EQ(SourceX(out.At(4, 0)), 3);
    EXPECT_EQ(SourceX(out.At(799, 0)), 639);
    EXPECT_EQ(SourceY(out.At(0, 0)), 0);
    EXPECT_EQ(SourceY(out.At(0, 599)), 479);
}

TEST(ScaleWholeCircle, DoubleSizeStaysInside) {
    // stepX = 16384: the last column's step reaches column 640 exactly.
    const Image in = Labelled(640, 480, 3);
    const Image out = Scale(in, 1280, 960, 3);
    EXPECT_EQ(SourceX(out.At(1279, 959)), 639);
    // Rows need no clamp: 959 * 16384 >> 15 is 479, because the multiplier stops at height - 1.
    EXPECT_EQ(SourceY(out.At(1279, 959)), 479);
    EXPECT_EQ(SourceX(out.At(0, 0)), 0);
    EXPECT_EQ(SourceX(out.At(1, 0)), 1);
}

TEST(ScaleWholeCircle, OddSizesEveryPairInside) {
    for (int ib : {3, 4}) {
        for (int ob : {3, 4}) {
            const Image in = Labelled(7, 5, ib);
            const Image out = Scale(in, 3, 11, ob);
            for (int r = 0; r < 11; ++r) {
                for (int c = 0; c < 3; ++c) {
                    // 229376 / 3 is cut to 76458, so the three columns read 2, 4 and 6. The row
                    // step is 14894, and the last row reads 148940 >> 15 = 4.
                    const int sx = static_cast<int>(((c + 1) * ((7 << 15) / 3)) >> 15);
                    const int sy = static_cast<int>((r * ((5 << 15) / 11)) >> 15);
                    ASSERT_EQ(SourceX(out.At(c, r)), sx < 7 ? sx : 6);
                    ASSERT_EQ(SourceY(out.At(c, r)), sy);
                    if (ob == 4) {
                        ASSERT_EQ(out.At(c, r)[3], 255);
                    }
                }
            }
        }
    }
}

}  // namespace
