// FFmpeg's libswscale as an outside oracle for the colour conversions: every
// YUV triple laid out as one 4096 x 4096 planar 4:4:4 frame, converted to
// packed RGB by swscale and by us, and every RGB triple the other way, for
// both matrices and both ranges. 4:4:4 and equal sizes keep swscale's
// resampling out of it (point sampling, full chroma resolution, accurate
// rounding, bit-exact C code), so what differs is the arithmetic alone:
// both round to nearest from different fixed points, so a sample may land on
// either side of a half, never further apart than one level.
//
// One exception: swscale's YUV -> RGB wraps around for limited-range triples
// far outside the legal range (say Y 236, U 255, V 0, whose blue is twice
// white), writing 0 for a blue of 255. In limited range only legal triples
// (Y 16..235, U and V 16..240) are compared here; the double-precision
// oracle covers the rest.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "color/yuv_rgb.h"

namespace {

using dewarping::ColorMatrix;
using dewarping::ColorRange;

constexpr int kSide = 4096;  // kSide * kSide = every 24-bit triple once
constexpr int kCount = kSide * kSide;

struct Case {
    const char* name;
    ColorMatrix matrix;
    ColorRange range;
    int swsColorspace;
};

const Case kCases[] = {
    {"Bt601Limited", ColorMatrix::kBt601, ColorRange::kLimited, SWS_CS_ITU601},
    {"Bt601Full", ColorMatrix::kBt601, ColorRange::kFull, SWS_CS_ITU601},
    {"Bt709Limited", ColorMatrix::kBt709, ColorRange::kLimited, SWS_CS_ITU709},
    {"Bt709Full", ColorMatrix::kBt709, ColorRange::kFull, SWS_CS_ITU709},
};

// Planes of a frame: three separate ones (planar 4:4:4) or one packed.
struct Frame {
    std::vector<std::uint8_t> p[3];
    std::uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    int stride[4] = {0, 0, 0, 0};
};

Frame Planar() {
    Frame f;
    for (int i = 0; i < 3; ++i) {
        f.p[i].resize(kCount);
        f.data[i] = f.p[i].data();
        f.stride[i] = kSide;
    }
    return f;
}

Frame Packed() {
    Frame f;
    f.p[0].resize(3 * kCount);
    f.data[0] = f.p[0].data();
    f.stride[0] = 3 * kSide;
    return f;
}

// Converts src into dst with swscale; false if swscale refuses the setup.
bool Swscale(const Case& k, AVPixelFormat srcFormat, Frame& src, AVPixelFormat dstFormat,
             Frame& dst) {
    SwsContext* ctx = sws_getContext(
        kSide, kSide, srcFormat, kSide, kSide, dstFormat,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT,
        nullptr, nullptr, nullptr);
    if (ctx == nullptr) return false;
    // RGB is always full range; the range flag of the YUV side is the one
    // that matters.
    const int full = k.range == ColorRange::kFull ? 1 : 0;
    const bool fromYuv = srcFormat == AV_PIX_FMT_YUV444P;
    const int* coeffs = sws_getCoefficients(k.swsColorspace);
    const int ok = sws_setColorspaceDetails(ctx, coeffs, fromYuv ? full : 1, coeffs,
                                            fromYuv ? 1 : full, 0, 1 << 16, 1 << 16);
    const int rows =
        ok < 0 ? -1 : sws_scale(ctx, src.data, src.stride, 0, kSide, dst.data, dst.stride);
    sws_freeContext(ctx);
    return rows == kSide;
}

class SwscaleOracle : public testing::TestWithParam<Case> {};

TEST_P(SwscaleOracle, YuvToRgbWithinOneLevelForEveryTriple) {
    const Case& k = GetParam();
    const dewarping::ColorCoeffs c = dewarping::DeriveColorCoeffs(k.matrix, k.range);
    Frame yuv = Planar();
    for (int i = 0; i < kCount; ++i) {
        yuv.p[0][i] = static_cast<std::uint8_t>(i >> 16);
        yuv.p[1][i] = static_cast<std::uint8_t>(i >> 8);
        yuv.p[2][i] = static_cast<std::uint8_t>(i);
    }
    Frame rgb = Packed();
    ASSERT_TRUE(Swscale(k, AV_PIX_FMT_YUV444P, yuv, AV_PIX_FMT_RGB24, rgb));

    const bool limited = k.range == ColorRange::kLimited;
    auto legal = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    int worst = 0, worstAt = 0;
    long differing = 0, compared = 0;
    for (int i = 0; i < kCount; ++i) {
        if (limited && !(legal(yuv.p[0][i], 16, 235) && legal(yuv.p[1][i], 16, 240) &&
                         legal(yuv.p[2][i], 16, 240))) {
            continue;
        }
        ++compared;
        const dewarping::RgbPixel p = dewarping::YuvToRgb(c, yuv.p[0][i], yuv.p[1][i], yuv.p[2][i]);
        const int d =
            std::max({std::abs(p.r - rgb.p[0][3 * i]), std::abs(p.g - rgb.p[0][3 * i + 1]),
                      std::abs(p.b - rgb.p[0][3 * i + 2])});
        differing += d != 0;
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 1) << "at Y " << (worstAt >> 16) << " U " << ((worstAt >> 8) & 255) << " V "
                        << (worstAt & 255);
    RecordProperty("max_difference", worst);
    RecordProperty("differing_pixels", std::to_string(differing));
    RecordProperty("compared_pixels", std::to_string(compared));
}

TEST_P(SwscaleOracle, RgbToYuvWithinOneLevelForEveryTriple) {
    const Case& k = GetParam();
    const dewarping::ColorCoeffs c = dewarping::DeriveColorCoeffs(k.matrix, k.range);
    Frame rgb = Packed();
    for (int i = 0; i < kCount; ++i) {
        rgb.p[0][3 * i] = static_cast<std::uint8_t>(i >> 16);
        rgb.p[0][3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        rgb.p[0][3 * i + 2] = static_cast<std::uint8_t>(i);
    }
    Frame yuv = Planar();
    ASSERT_TRUE(Swscale(k, AV_PIX_FMT_RGB24, rgb, AV_PIX_FMT_YUV444P, yuv));

    int worstY = 0, worstUv = 0;
    long differing = 0;
    for (int i = 0; i < kCount; ++i) {
        const int r = rgb.p[0][3 * i], g = rgb.p[0][3 * i + 1], b = rgb.p[0][3 * i + 2];
        const dewarping::ChromaPair uv = dewarping::RgbToUv(c, r, g, b);
        const int dy = std::abs(dewarping::RgbToY(c, r, g, b) - yuv.p[0][i]);
        const int duv = std::max(std::abs(uv.u - yuv.p[1][i]), std::abs(uv.v - yuv.p[2][i]));
        differing += (dy | duv) != 0;
        worstY = std::max(worstY, dy);
        worstUv = std::max(worstUv, duv);
    }
    EXPECT_LE(worstY, 1);
    EXPECT_LE(worstUv, 1);
    RecordProperty("max_difference_y", worstY);
    RecordProperty("max_difference_uv", worstUv);
    RecordProperty("differing_pixels", std::to_string(differing));
}

INSTANTIATE_TEST_SUITE_P(MatricesAndRanges, SwscaleOracle, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
