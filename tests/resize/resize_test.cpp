/*
 * Checks CDewarping::ResizeImage through its public call: which arguments it refuses and in what
 * order, and which bytes it writes on success. Resizer holds an initialised engine and refills the
 * output with a marker before a run, and Pattern supplies repeatable input. Small cases compare
 * against values worked out by hand, while larger bilinear ones compare against BilinearReference,
 * which computes each output byte from the source pixels without keeping any rows. Nearest
 * sampling maps corners to corners and bilinear maps pixel centres to pixel centres, so the two
 * need separate expectations.
 */
#include "resize/resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dewarping.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A linear congruential generator in wrapping 32-bit arithmetic. The top byte is taken because the
// low bits of such a generator repeat after short periods. The same arguments give the same bytes
// on each run.
Bytes Pattern(int w, int h, int bpp, unsigned seed = 1) {
    Bytes v(static_cast<size_t>(w) * h * bpp);
    unsigned s = seed * 2654435761u;
    for (auto& b : v) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(s >> 24);
    }
    return v;
}

// One engine can serve many sizes and formats in a row, so a test that reuses it also shows that
// an earlier resize leaves nothing behind that alters a later one.
struct Resizer {
    Resizer() { dw.Initialize(); }
    // Output filled with a marker so that untouched bytes show.
    DewarpResult Run(Bytes& in, int inW, int inH, Bytes& out, int outW, int outH, int bpp,
                     int bilinear) {
        out.assign(static_cast<size_t>(outW) * outH * bpp, 0xCD);
        tagBuffer src = {in.data(), inW, inH, bpp};
        tagBuffer dst = {out.data(), outW, outH, bpp};
        return dw.ResizeImage(&src, &dst, bilinear);
    }
    CDewarping dw;
};

TEST(ResizeImage, ChecksInOrderAndWritesNothingWhenRefused) {
    unsigned char in[64] = {}, out[64];
    struct Case {
        const char* name;
        tagBuffer src, dst;
        DewarpResult expected;
    };
    // Cases that break two rules at once pin the order of the checks: differing pixel sizes, then
    // a pixel size outside 1 to 4, then null data, then the dimensions. In both overflow cases
    // width times height still fits an int and only the pixel size pushes it over: 40000 * 40000 *
    // 2 = 3.2e9 and 30000 * 20000 * 4 = 2.4e9, against a limit of 2147483647.
    const Case cases[] = {
        {"bpp differ", {in, 4, 4, 3}, {out, 2, 2, 4}, RESULT_INVALID_COLOR_FORMAT},
        {"bpp differ beats null",
         {nullptr, 4, 4, 3},
         {nullptr, 2, 2, 4},
         RESULT_INVALID_COLOR_FORMAT},
        {"5 bpp", {in, 2, 2, 5}, {out, 2, 2, 5}, RESULT_INVALID_IMAGE_RANGE},
        {"0 bpp", {in, 2, 2, 0}, {out, 2, 2, 0}, RESULT_INVALID_IMAGE_RANGE},
        {"bpp range beats null", {nullptr, 2, 2, 5}, {out, 2, 2, 5}, RESULT_INVALID_IMAGE_RANGE},
        {"null input", {nullptr, 2, 2, 3}, {out, 2, 2, 3}, RESULT_NULL_POINTER},
        {"null output", {in, 2, 2, 3}, {nullptr, 2, 2, 3}, RESULT_NULL_POINTER},
        {"null beats zero size", {in, 0, 2, 3}, {nullptr, 2, 2, 3}, RESULT_NULL_POINTER},
        {"zero input width", {in, 0, 2, 1}, {out, 2, 2, 1}, RESULT_INVALID_IMAGE_RANGE},
        {"negative input height", {in, 2, -2, 1}, {out, 2, 2, 1}, RESULT_INVALID_IMAGE_RANGE},
        {"zero output height", {in, 2, 2, 1}, {out, 2, 0, 1}, RESULT_INVALID_IMAGE_RANGE},
        {"negative output width", {in, 2, 2, 1}, {out, -3, 2, 1}, RESULT_INVALID_IMAGE_RANGE},
        {"input bytes overflow int",
         {in, 40000, 40000, 2},
         {out, 2, 2, 2},
         RESULT_INVALID_IMAGE_RANGE},
        {"output bytes overflow int",
         {in, 2, 2, 4},
         {out, 30000, 20000, 4},
         RESULT_INVALID_IMAGE_RANGE},
    };
    CDewarping dw;
    // These arguments are valid, 12 bytes in buffers of 64, so the missing initialisation is the
    // only ground for refusing them, here and after Release.
    tagBuffer src = {in, 2, 2, 3}, dst = {out, 2, 2, 3};
    EXPECT_EQ(dw.ResizeImage(&src, &dst, 1), RESULT_NOT_INITIALIZED);
    dw.Initialize();
    for (const Case& c : cases) {
        for (int bilinear : {0, 1}) {
            std::fill(std::begin(out), std::end(out), 0xCD);
            // Fresh copies for each call, so that nothing a call does to its descriptors reaches
            // the table or the next run.
            tagBuffer s = c.src, d = c.dst;
            EXPECT_EQ(dw.ResizeImage(&s, &d, bilinear), c.expected) << c.name;
            EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](unsigned char b) {
                return b == 0xCD;
            })) << c.name;
        }
    }
    EXPECT_EQ(dw.ResizeImage(nullptr, &dst, 1), RESULT_NULL_POINTER);
    EXPECT_EQ(dw.ResizeImage(&src, nullptr, 0), RESULT_NULL_POINTER);
    dw.Release();
    EXPECT_EQ(dw.ResizeImage(&src, &dst, 1), RESULT_NOT_INITIALIZED);
}

// At scale 1 the bilinear position falls exactly on the pixel, so the weights are 2048 and 0. A
// byte p becomes p * 128 after the row shift, then 4p, and (4p + 2) >> 2 returns p.
TEST(ResizeImage, SameSizeIsAnIdentityForEveryPixelSize) {
    Resizer r;
    for (int bpp = 1; bpp <= 4; ++bpp) {
        for (int bilinear : {0, 1}) {
            Bytes in = Pattern(37, 23, bpp, bpp), out;
            ASSERT_EQ(r.Run(in, 37, 23, out, 37, 23, bpp, bilinear), RESULT_SUCCESS);
            EXPECT_EQ(out, in) << "bpp " << bpp << " bilinear " << bilinear;
        }
    }
}

// Output pixel x sits at 2x + 0.5, so both taps weigh 1024 in each direction. The shifts then
// divide out exactly and leave the plain sum of four bytes, so (sum + 2) >> 2 holds without
// rounding loss: a sum of 5 gives 1, a sum of 6 gives 2.
TEST(ResizeImage, BilinearHalvingAveragesTwoByTwoRoundingHalfUp) {
    Resizer r;
    for (int bpp = 1; bpp <= 4; ++bpp) {
        const int w = 640, h = 480;
        Bytes in = Pattern(w, h, bpp, 10 + bpp), out;
        ASSERT_EQ(r.Run(in, w, h, out, w / 2, h / 2, bpp, 1), RESULT_SUCCESS);
        // Mismatches are counted and reported once, since an expectation per byte could print
        // hundreds of thousands of failures.
        int bad = 0;
        for (int y = 0; y < h / 2; ++y) {
            for (int x = 0; x < w / 2; ++x) {
                for (int k = 0; k < bpp; ++k) {  // byte 3 included
                    auto at = [&](int xx, int yy) { return in[(size_t(yy) * w + xx) * bpp + k]; };
                    const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                    at(2 * x + 1, 2 * y + 1);
                    bad += out[(size_t(y) * (w / 2) + x) * bpp + k] != ((sum + 2) >> 2);
                }
            }
        }
        EXPECT_EQ(bad, 0) << "bpp " << bpp;
    }
}

TEST(ResizeImage, BilinearDoublingWeightsAndEdges) {
    // One row, so rows take weight 2048 on row 0. Input columns 0..3; the
    // output columns sit at -0.25, 0.25, 0.75, ..., 3.25: the first clamps to
    // column 0, the second weighs columns 0 and 1 by 1536 and 512, the last
    // takes column 3 alone (the input buffer ends there: reading a right
    // neighbour would run past it).
    Resizer r;
    Bytes in = {0, 100, 200, 40}, out;
    ASSERT_EQ(r.Run(in, 4, 1, out, 8, 1, 1, 1), RESULT_SUCCESS);
    // Column 4 sits at 1.75 and gives (100 * 512 + 200 * 1536) / 2048 = 175; column 5 sits at 2.25
    // and gives (200 * 1536 + 40 * 512) / 2048 = 160.
    EXPECT_EQ(out, (Bytes{0, 25, 75, 125, 175, 160, 80, 40}));

    // The same vertically: a column of 4 doubled to 8 rows.
    ASSERT_EQ(r.Run(in, 1, 4, out, 1, 8, 1, 1), RESULT_SUCCESS);
    EXPECT_EQ(out, (Bytes{0, 25, 75, 125, 175, 160, 80, 40}));
}

TEST(ResizeImage, NearestStepsWithCornersAligned) {
    Resizer r;
    // Pixel (x, y) holds x in byte 0 and y in byte 1.
    const int w = 8, h = 6;
    Bytes in(size_t(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            in[(size_t(y) * w + x) * 2] = static_cast<unsigned char>(x);
            in[(size_t(y) * w + x) * 2 + 1] = static_cast<unsigned char>(y);
        }
    Bytes out;
    ASSERT_EQ(r.Run(in, w, h, out, 2 * w, 2 * h, 2, 0), RESULT_SUCCESS);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out[size_t(x) * 2], (Bytes{0, 0, 1, 1})[x]);
    // An output row is 2 * w pixels of 2 bytes, 32 bytes in all; the added 1 picks the y label of
    // column 0.
    for (int y = 0; y < 2 * h; ++y) EXPECT_EQ(out[size_t(y) * 2 * w * 2 + 1], y / 2);

    ASSERT_EQ(r.Run(in, w, h, out, w / 2, h / 2, 2, 0), RESULT_SUCCESS);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // Position x * 8 / 4 is exactly 2x. Aligning centres instead would pick 2x + 1, so
            // this tells the two schemes apart.
            EXPECT_EQ(out[(size_t(y) * (w / 2) + x) * 2], 2 * x);
            EXPECT_EQ(out[(size_t(y) * (w / 2) + x) * 2 + 1], 2 * y);
        }

    // 3 -> 7: floor(x * 3 / 7) = 0 0 0 1 1 2 2; 7 -> 3: floor(x * 7 / 3) = 0 2 4.
    Bytes row3 = {10, 11, 12}, row7 = {0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(r.Run(row3, 3, 1, out, 7, 1, 1, 0), RESULT_SUCCESS);
    EXPECT_EQ(out, (Bytes{10, 10, 10, 11, 11, 12, 12}));
    ASSERT_EQ(r.Run(row7, 7, 1, out, 3, 1, 1, 0), RESULT_SUCCESS);
    EXPECT_EQ(out, (Bytes{0, 2, 4}));
}

TEST(ResizeImage, FourthByteIsResizedLikeTheOthers) {
    Resizer r;
    Bytes in = {10, 20, 30, 40, 50, 60, 70, 80};  // two pixels of 4 bytes
    Bytes out;
    ASSERT_EQ(r.Run(in, 2, 1, out, 1, 1, 4, 1), RESULT_SUCCESS);
    EXPECT_EQ(out, (Bytes{30, 40, 50, 60}));  // (a + b) / 2, byte 3 not forced to 255
    ASSERT_EQ(r.Run(in, 2, 1, out, 4, 1, 4, 0), RESULT_SUCCESS);
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40, 10, 20, 30, 40, 50, 60, 70, 80, 50, 60, 70, 80}));
}

// Reference for the cached rows: every output row blends its two source rows
// resized afresh, with the coefficients written out from their definition.
Bytes BilinearReference(const Bytes& in, int inW, int inH, int outW, int outH, int bpp) {
    // lround sends halves away from zero, so both weights of a pixel can round up and sum to 2049.
    // They must be rounded separately, not derived one from the other.
    auto coef = [](float f) {
        return static_cast<int>(std::lround(static_cast<double>(f) * 2048));
    };
    // Returns true where the pixel is taken alone (no right neighbour read).
    auto taps = [&](int d, double inv, int size, int& s, int& c0, int& c1) {
        // The position is narrowed to float before its fraction is taken. Past 1024 a float keeps
        // just 13 fraction bits, which changes some weights, so doing this in double would give
        // other bytes.
        float f = static_cast<float>((d + 0.5) * inv - 0.5);
        s = static_cast<int>(std::floor(f));
        f -= static_cast<float>(s);
        // The fraction must go to 0 along with the index. For 4 to 8, column 0 is at -0.25, which
        // splits into -1 and 0.75; keeping 0.75 would weigh column 1 by 1536.
        if (s < 0) s = 0, f = 0;
        const bool alone = s + 1 >= size;
        if (alone) s = size - 1, f = 0;
        c0 = coef(1.0f - f);
        c1 = coef(f);
        return alone;
    };
    const double ix = static_cast<double>(inW) / outW, iy = static_cast<double>(inH) / outH;
    Bytes out(size_t(outW) * outH * bpp);
    for (int dy = 0; dy < outH; ++dy) {
        // Rows do not go through taps: at the edges both row indices are clamped but both weights
        // stay. The two products are truncated separately, so merging them could change a byte.
        // With a shifted row value of 64 and weights 512 and 1536 the terms are 0 and 1 and the
        // byte is 0, while a single weight of 2048 gives 2 and the byte 1.
        float fy = static_cast<float>((dy + 0.5) * iy - 0.5);
        const int sy = static_cast<int>(std::floor(fy));
        fy -= static_cast<float>(sy);
        const int b0 = coef(1.0f - fy), b1 = coef(fy);
        const int r0 = std::clamp(sy, 0, inH - 1), r1 = std::clamp(sy + 1, 0, inH - 1);
        for (int dx = 0; dx < outW; ++dx) {
            int sx, a0, a1;
            const bool single = taps(dx, ix, inW, sx, a0, a1);
            for (int k = 0; k < bpp; ++k) {
                auto h = [&](int row) {
                    const unsigned char* p = &in[(size_t(row) * inW + sx) * bpp + k];
                    // For the last column p[bpp] would be the first pixel of the next row, or lie
                    // past the buffer on the last row, so it is not read at all, not even with
                    // weight 0.
                    return single ? p[0] * 2048 : p[0] * a0 + p[bpp] * a1;
                };
                // The shift by 4 comes before the second multiplication and loses low bits, so the
                // order is part of the result. At full scale 255 * 2048 >> 4 = 32640, times 2048
                // and shifted by 16 gives 1020, and (1020 + 2) >> 2 = 255.
                const int t0 = (b0 * (h(r0) >> 4)) >> 16, t1 = (b1 * (h(r1) >> 4)) >> 16;
                out[(size_t(dy) * outW + dx) * bpp + k] =
                    static_cast<unsigned char>((t0 + t1 + 2) >> 2);
            }
        }
    }
    return out;
}

TEST(ResizeImage, CachedRowsGiveTheBytesOfFreshPasses) {
    struct Size {
        int inW, inH, outW, outH;
    };
    // The sizes make source rows repeat or jump. From 13 to 31 rows, output rows 1 to 3 all blend
    // source rows 0 and 1; from 50 to 7, output row 0 uses rows 3 and 4 and the next one rows 10
    // and 11, so nothing can be reused.
    const Size sizes[] = {{17, 13, 40, 31}, {40, 31, 17, 13}, {9, 50, 23, 7},
                          {1, 1, 5, 3},     {5, 3, 1, 1},     {64, 48, 100, 48}};
    Resizer r;
    for (const Size& s : sizes) {
        for (int bpp = 1; bpp <= 4; ++bpp) {
            Bytes in = Pattern(s.inW, s.inH, bpp, 7), out;
            ASSERT_EQ(r.Run(in, s.inW, s.inH, out, s.outW, s.outH, bpp, 1), RESULT_SUCCESS);
            EXPECT_EQ(out, BilinearReference(in, s.inW, s.inH, s.outW, s.outH, bpp))
                << s.inW << "x" << s.inH << " -> " << s.outW << "x" << s.outH << " bpp " << bpp;
        }
    }
}

TEST(ResizeImage, TinyImagesStayInside) {
    // 1 x 1 to anything and anything to 1 x 1, both paths.
    Resizer r;
    for (int bilinear : {0, 1}) {
        Bytes one = {77}, out;
        ASSERT_EQ(r.Run(one, 1, 1, out, 6, 4, 1, bilinear), RESULT_SUCCESS);
        EXPECT_EQ(out, Bytes(24, 77));
        Bytes in = Pattern(6, 4, 1);
        ASSERT_EQ(r.Run(in, 6, 4, out, 1, 1, 1, bilinear), RESULT_SUCCESS);
        // Shows only that the byte was written. It relies on the fixed pattern, as another seed
        // could produce 0xCD as a genuine result.
        EXPECT_NE(out[0], 0xCD);
    }
}

}  // namespace
