// cv::resize as an outside oracle: its INTER_NEAREST (corners aligned,
// floor) and its INTER_LINEAR on 8-bit images (centres aligned, 11-bit
// coefficients, 32-bit row sums, the same two-step vertical shift) follow
// the scheme of our resize, so the bytes agree, with two known exceptions:
//
// - A coefficient that is an exact half of 1/2048 (fx * 2048 = n + 0.5, which
//   happens once the float position passes 1024 and keeps only 13 fraction
//   bits, or for scales with a power-of-two denominator) rounds away from
//   zero here and to even in OpenCV. Both weights of such a column then
//   round up, summing to 2049, and the byte can come out one higher. Only
//   output columns and rows with such a coefficient may differ, by 1.
// - An exact 2x downscale in both directions is handed by OpenCV to its
//   area-averaging path, whose 2-channel variant does not round as
//   (sum + 2) >> 2. That case is left out; the halving test checks it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "dewarping.h"

namespace {

struct Size {
    int inW, inH, outW, outH;
};

const Size kSizes[] = {
    {640, 480, 320, 240},                     // halving
    {320, 240, 640, 480},                     // doubling
    {1280, 960, 800, 600},                    // a host's downscale
    {640, 480, 1024, 768},                    // upscale by 1.6
    {37, 29, 53, 41},                         // odd sizes both ways
    {100, 75, 33, 20},     {64, 48, 64, 48},  // identity
    {7, 5, 300, 2},                           // strong stretch, strong squeeze
};

cv::Mat RandomImage(int w, int h, int channels, unsigned seed) {
    cv::Mat m(h, w, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Output columns (or rows) of `outSize` over `inSize` whose two-tap
// coefficients hit an exact half of 1/2048.
std::vector<bool> HalfCoefficients(int inSize, int outSize) {
    const double inverse = 1.0 / (static_cast<double>(outSize) / inSize);
    std::vector<bool> half(static_cast<size_t>(outSize));
    for (int d = 0; d < outSize; ++d) {
        float f = static_cast<float>((d + 0.5) * inverse - 0.5);
        f -= std::floor(f);
        const double scaled = static_cast<double>(f) * 2048.0;
        half[d] = scaled - std::floor(scaled) == 0.5;
    }
    return half;
}

struct Comparison {
    int exactMismatches = 0;  // differences where none may be
    int halfMismatches = 0;   // differences by 1 at a half coefficient
    int worse = 0;            // differences by more than 1 anywhere
};

Comparison Compare(const Size& s, int channels, int bilinear) {
    // OpenCV's own worker pool is not instrumented for the thread sanitizer,
    // and one thread is plenty for an oracle.
    cv::setNumThreads(0);
    cv::Mat in = RandomImage(s.inW, s.inH, channels, 1234u + channels);
    cv::Mat expected;
    cv::resize(in, expected, cv::Size(s.outW, s.outH), 0, 0,
               bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST);
    std::vector<unsigned char> out(static_cast<size_t>(s.outW) * s.outH * channels, 0xCD);
    tagBuffer src = {in.data, s.inW, s.inH, channels};
    tagBuffer dst = {out.data(), s.outW, s.outH, channels};
    CDewarping dw;
    dw.Initialize();
    EXPECT_EQ(dw.ResizeImage(&src, &dst, bilinear), RESULT_SUCCESS);

    const std::vector<bool> halfColumn = HalfCoefficients(s.inW, s.outW);
    const std::vector<bool> halfRow = HalfCoefficients(s.inH, s.outH);
    Comparison c;
    for (int y = 0; y < s.outH; ++y) {
        for (int x = 0; x < s.outW; ++x) {
            const bool mayDiffer = bilinear && (halfColumn[x] || halfRow[y]);
            for (int k = 0; k < channels; ++k) {
                const size_t i = (static_cast<size_t>(y) * s.outW + x) * channels + k;
                const int d = std::abs(out[i] - expected.data[i]);
                if (d > 1) ++c.worse;
                if (d != 0 && !mayDiffer) ++c.exactMismatches;
                if (d == 1 && mayDiffer) ++c.halfMismatches;
            }
        }
    }
    return c;
}

TEST(ResizeAgainstOpenCV, NearestMatchesByteForByte) {
    for (const Size& s : kSizes) {
        for (int channels = 1; channels <= 4; ++channels) {
            const Comparison c = Compare(s, channels, 0);
            EXPECT_EQ(c.exactMismatches, 0) << s.inW << "x" << s.inH << " -> " << s.outW << "x"
                                            << s.outH << ", " << channels << " channels";
        }
    }
}

TEST(ResizeAgainstOpenCV, BilinearMatchesExceptAtHalfCoefficients) {
    int halfMismatches = 0;
    for (const Size& s : kSizes) {
        for (int channels = 1; channels <= 4; ++channels) {
            if (channels == 2 && s.outW * 2 == s.inW && s.outH * 2 == s.inH) continue;
            const Comparison c = Compare(s, channels, 1);
            EXPECT_EQ(c.exactMismatches, 0) << s.inW << "x" << s.inH << " -> " << s.outW << "x"
                                            << s.outH << ", " << channels << " channels";
            EXPECT_EQ(c.worse, 0);
            halfMismatches += c.halfMismatches;
        }
    }
    // 1280 -> 800 puts half coefficients in the columns past input 1024.
    EXPECT_GT(halfMismatches, 0);
}

}  // namespace
