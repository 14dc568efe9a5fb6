// NV12 and I420 outputs of the format passes against libswscale: the same
// pass drawn into packed RGB, converted to NV12 / I420 by swscale, must give
// what the pass writes straight into YUV: within one level for Y, two for
// chroma, whose mean difference must stay small (a chroma plane sampled half
// a pixel off, or a mis-sited block, moves it well beyond). Smooth frames and
// a smooth warp keep the two chroma downsamplings (our 2 x 2 mean, swscale's
// filter) close; YUV inputs go through an 8-bit RGB round trip on swscale's
// side.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "color/yuv_rgb.h"
#include "support/plan_passes.h"

namespace {

using dewarping::ColorMatrix;
using dewarping::ColorRange;
using dewarping::FrameFormat;

// Input and output sizes are all even, so the halved chroma planes cover each frame exactly. The
// output is smaller than the input, which leaves room for the warp to stay inside the source.
constexpr int kInW = 160, kInH = 120, kW = 128, kH = 96;

// Owns up to three planes of one image. View() hands out raw pointers into these vectors, so a
// Frame must outlive its views.
struct Frame {
    FrameFormat format;
    int w, h;
    std::vector<std::uint8_t> p[3];
    int stride[3] = {0, 0, 0};

    Frame(FrameFormat f, int width, int height) : format(f), w(width), h(height) {
        for (int k = 0; k < dewarping::PlaneCount(f); ++k) {
            // Width is counted in pixels, not bytes: an NV12 chroma row 128 luma pixels wide is 64
            // pixels of two bytes, so its stride is 64 * 2 + 7 = 135.
            const int pw = k == 0 ? w : w / 2, ph = k == 0 ? h : h / 2;
            // The 7 extra bytes make the stride differ from the row's byte width, so code that
            // steps rows by width instead of stride lands on the wrong pixels and shows up in the
            // comparison.
            stride[k] = pw * dewarping::PlaneBytesPerPixel(f, k) + 7;  // padded rows
            p[k].assign(static_cast<std::size_t>(stride[k]) * ph, 0);
        }
    }
    // Byte is const std::uint8_t for a source and std::uint8_t for a destination. The method is
    // const, so the cast is what allows a writable view; ask for one only on a Frame that is not
    // itself const.
    template <class Byte>
    dewarping::Image<Byte> View(int yOffset) const {
        dewarping::Image<Byte> im;
        im.format = format;
        im.width = w;
        im.height = h;
        for (int k = 0; k < dewarping::PlaneCount(format); ++k) {
            auto& q = im.planes[k];
            q.pixels = const_cast<Byte*>(p[k].data());
            q.width = k == 0 ? w : w / 2;
            q.height = k == 0 ? h : h / 2;
            q.bytesPerPixel = dewarping::PlaneBytesPerPixel(format, k);
            q.stride = stride[k];
            // Black is zero in RGB, but in YUV it is the range's luma offset with neutral chroma,
            // 128. yOffset is ignored for RGB, so callers can pass the same value for either kind
            // of frame.
            const int black = dewarping::IsYuv(format) ? (k == 0 ? yOffset : 128) : 0;
            for (auto& b : q.black) b = static_cast<std::uint8_t>(black);
        }
        return im;
    }
};

// A smooth scene in gamut.
void SmoothRgb(int x, int y, int* rgb) {
    // Values stay within 128 +/- 90, that is 38 to 218, so the cast to a byte needs no clamp.
    rgb[0] = static_cast<int>(128 + 90 * std::sin(x / 17.0 + y / 41.0));
    rgb[1] = static_cast<int>(128 + 90 * std::sin(x / 29.0 - y / 23.0 + 1));
    rgb[2] = static_cast<int>(128 + 90 * std::cos(x / 37.0 + y / 19.0));
}

Frame MakeInput(FrameFormat f, const dewarping::ColorCoeffs& c) {
    Frame in(f, kInW, kInH);
    for (int y = 0; y < kInH; ++y) {
        for (int x = 0; x < kInW; ++x) {
            int rgb[3];
            SmoothRgb(x, y, rgb);
            if (f == FrameFormat::kRgb24) {
                for (int k = 0; k < 3; ++k) in.p[0][y * in.stride[0] + 3 * x + k] = std::uint8_t(rgb[k]);
            } else {
                // Luma is written at full resolution for both YUV formats; their chroma follows in
                // a second pass at half resolution.
                in.p[0][y * in.stride[0] + x] = dewarping::RgbToY(c, rgb[0], rgb[1], rgb[2]);
            }
        }
    }
    if (f == FrameFormat::kRgb24) return in;
    for (int y = 0; y < kInH / 2; ++y) {
        for (int x = 0; x < kInW / 2; ++x) {
            int rgb[3];
            // Chroma is taken from the top left pixel of each 2 x 2 block, not from its mean. That
            // does not skew the test, since both outputs being compared start from this same
            // input.
            SmoothRgb(2 * x, 2 * y, rgb);
            const dewarping::ChromaPair uv = dewarping::RgbToUv(c, rgb[0], rgb[1], rgb[2]);
            if (f == FrameFormat::kNv12) {
                in.p[1][y * in.stride[1] + 2 * x] = uv.u;
                in.p[1][y * in.stride[1] + 2 * x + 1] = uv.v;
            } else {
                in.p[1][y * in.stride[1] + x] = uv.u;
                in.p[2][y * in.stride[2] + x] = uv.v;
            }
        }
    }
    return in;
}

// A gentle warp, every entry inside the frame, in 1/32 pixel.
dewarping::RemapTable SmoothTable() {
    dewarping::RemapTable t;
    t.width = kW;
    t.height = kH;
    t.xTable.resize(std::size_t(kW) * kH);
    t.yTable.resize(t.xTable.size());
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            // x runs from at least 5 to at most 8 + 127 * 1.1 + 3 = 150.7, and y from at least 4
            // to at most 6 + 95 * 1.05 + 2 = 107.75, within the 160 x 120 input. Changing the
            // sizes or the warp means checking these bounds again.
            const double x = 8 + c * 1.1 + 3 * std::sin(r / 11.0);
            const double y = 6 + r * 1.05 + 2 * std::cos(c / 13.0);
            // The cast drops the rest below 1/32 pixel: in row 0, column 1, x = 9.1 gives 291.2
            // and is stored as 291.
            t.xTable[std::size_t(r) * kW + c] = static_cast<std::int32_t>(x * 32);
            t.yTable[std::size_t(r) * kW + c] = static_cast<std::int32_t>(y * 32);
        }
    }
    t.ready = true;
    return t;
}

struct Tag {
    const char* name;
    ColorMatrix matrix;
    ColorRange range;
    int sws;
};

// Two entries exercise both matrices and both ranges without the full cross product. The test
// parameter is an index into this array, so a new entry also needs its index in the instantiation
// below.
const Tag kTags[] = {{"Bt601Limited", ColorMatrix::kBt601, ColorRange::kLimited, SWS_CS_ITU601},
                     {"Bt709Full", ColorMatrix::kBt709, ColorRange::kFull, SWS_CS_ITU709}};

// swscale: packed RGB -> NV12 / I420 at the same size.
bool ToYuv(const Tag& tag, const Frame& rgb, Frame& yuv) {
    const AVPixelFormat dst = yuv.format == FrameFormat::kNv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_RGB24, kW, kH, dst,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                     nullptr, nullptr);
    if (ctx == nullptr) return false;
    const int* coeffs = sws_getCoefficients(tag.sws);
    const int full = tag.range == ColorRange::kFull ? 1 : 0;
    // The source range is fixed at 1 because the RGB is full range; only the destination follows
    // the tag. Brightness 0 with contrast and saturation at 1 << 16 (1.0 in 16.16 fixed point)
    // leaves the levels unadjusted.
    const int ok = sws_setColorspaceDetails(ctx, coeffs, 1, coeffs, full, 0, 1 << 16, 1 << 16);
    const std::uint8_t* src[4] = {rgb.p[0].data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {rgb.stride[0], 0, 0, 0};
    // NV12 keeps U and V together in plane 1, so the third pointer is set only for I420.
    std::uint8_t* d[4] = {yuv.p[0].data(), yuv.p[1].data(),
                          yuv.format == FrameFormat::kI420 ? yuv.p[2].data() : nullptr, nullptr};
    const int dStride[4] = {yuv.stride[0], yuv.stride[1], yuv.stride[2], 0};
    // A refused colour setup becomes -1 rows, so the context is still freed below and the function
    // returns false.
    const int rows = ok < 0 ? -1 : sws_scale(ctx, src, srcStride, 0, kH, d, dStride);
    sws_freeContext(ctx);
    return rows == kH;
}

struct Diff {
    int worst = 0;
    double mean = 0;
};

// Compares byte by byte and skips the row padding. Both frames must be kW x kH and share a format,
// as only a's format is consulted.
Diff Compare(const Frame& a, const Frame& b, int plane) {
    // An NV12 chroma row holds kW / 2 pairs, hence kW bytes, so U and V errors go into one worst
    // value and one mean. I420 gets separate figures for each.
    const int pw = plane == 0 ? kW : (a.format == FrameFormat::kNv12 ? kW : kW / 2);
    const int ph = plane == 0 ? kH : kH / 2;
    Diff d;
    long sum = 0;
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const int e = std::abs(a.p[plane][y * a.stride[plane] + x] - b.p[plane][y * b.stride[plane] + x]);
            d.worst = std::max(d.worst, e);
            sum += e;
        }
    }
    d.mean = double(sum) / (pw * ph);
    return d;
}

using Case = std::tuple<FrameFormat, FrameFormat, int>;  // input, output, tag

class FormatPassSwscale : public testing::TestWithParam<Case> {};

// Runs the same warp twice from one input, once into RGB and once straight into YUV, then lets
// swscale convert the RGB. With input, table and coefficients shared, what is left to differ is
// the output conversion and, for YUV inputs, the RGB round trip.
TEST_P(FormatPassSwscale, YuvOutputMatchesRgbOutputConverted) {
    const auto [inF, outF, tagIndex] = GetParam();
    const Tag& tag = kTags[tagIndex];
    const dewarping::ColorCoeffs c = dewarping::DeriveColorCoeffs(tag.matrix, tag.range);
    const int yOffset = tag.range == ColorRange::kLimited ? 16 : 0;
    const Frame in = MakeInput(inF, c);
    const dewarping::RemapTable t = SmoothTable();
    Frame rgb(FrameFormat::kRgb24, kW, kH), ours(outF, kW, kH), theirs(outF, kW, kH);
    const auto src = in.View<const std::uint8_t>(yOffset);
    dewarping_test::RemapComposite(dewarping::Filter::kBilinear, src, rgb.View<std::uint8_t>(yOffset), c,
                              t);
    dewarping_test::RemapComposite(dewarping::Filter::kBilinear, src, ours.View<std::uint8_t>(yOffset),
                              c, t);
    // Stops here on failure, because theirs would not hold a complete reference image to compare
    // with.
    ASSERT_TRUE(ToYuv(tag, rgb, theirs));
    // Measured: at most one level anywhere, chroma means about 0.15.
    const Diff y = Compare(ours, theirs, 0);
    EXPECT_LE(y.worst, 1) << "Y, mean " << y.mean;
    // One pass for NV12's interleaved plane, two for I420's U and V.
    for (int k = 1; k < dewarping::PlaneCount(outF); ++k) {
        const Diff uv = Compare(ours, theirs, k);
        EXPECT_LE(uv.worst, 2) << "chroma plane " << k << ", mean " << uv.mean;
        EXPECT_LE(uv.mean, 0.3) << "chroma plane " << k;
    }
}

// Builds names such as Nv12ToI420Bt709Full. The format's numeric value indexes names, so the list
// must keep the order of the FrameFormat enumerators.
std::string CaseName(const testing::TestParamInfo<Case>& p) {
    const char* names[] = {"Rgb24", "Bgr24", "Rgba", "Bgra", "Gray8", "Nv12", "I420"};
    return std::string(names[int(std::get<0>(p.param))]) + "To" + names[int(std::get<1>(p.param))] +
           kTags[std::get<2>(p.param)].name;
}

// Three inputs, two outputs and two tags give 12 cases, including YUV inputs whose output has the
// same format.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FormatPassSwscale,
    testing::Combine(testing::Values(FrameFormat::kRgb24, FrameFormat::kNv12, FrameFormat::kI420),
                     testing::Values(FrameFormat::kNv12, FrameFormat::kI420), testing::Values(0, 1)),
    CaseName);

}  // namespace
