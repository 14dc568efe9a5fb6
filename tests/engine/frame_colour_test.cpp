// Through the public members, every input format into every output format:
// a frame of one colour comes out as that colour, converted by a double-
// precision oracle written here from the matrix definitions, or as the
// output format's black where the view shows no source. A plane taken from
// the wrong pointer, a chroma plane read at the wrong size, the wrong side's
// colour tags or a wrong black all show up as other colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dewarping.h"

namespace {

struct Rgb {
    double r, g, b;
};
struct Yuv {
    double y, u, v;
};

void Coefficients(eColorMatrix m, double& kr, double& kb) {
    kr = m == COLOR_MATRIX_BT709 ? 0.2126 : 0.299;
    kb = m == COLOR_MATRIX_BT709 ? 0.0722 : 0.114;
}

Yuv ToYuv(const Rgb& c, eColorMatrix m, eColorRange range) {
    double kr, kb;
    Coefficients(m, kr, kb);
    const double l = kr * c.r + (1 - kr - kb) * c.g + kb * c.b;
    const bool limited = range == COLOR_RANGE_LIMITED;
    const double sy = limited ? 219.0 / 255 : 1, sc = limited ? 224.0 / 255 : 1;
    return {(limited ? 16 : 0) + sy * l, 128 + sc * (c.b - l) / (2 * (1 - kb)),
            128 + sc * (c.r - l) / (2 * (1 - kr))};
}

bool IsYuv(ePixelFormat f) { return f == PIXEL_FORMAT_NV12 || f == PIXEL_FORMAT_I420; }

// A frame of one colour, each plane padded by a few bytes of 0xEE.
struct SolidFrame {
    SolidFrame(ePixelFormat format, int w, int h, eColorMatrix m, eColorRange range, Rgb colour) {
        frame.width = w;
        frame.height = h;
        frame.format = format;
        frame.matrix = m;
        frame.range = range;
        const Yuv yuv = ToYuv(colour, m, range);
        const auto byte = [](double v) {
            return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
        };
        std::vector<std::vector<unsigned char>> pixels;  // one pixel's bytes per plane
        switch (format) {
            case PIXEL_FORMAT_RGB24:
                pixels = {{byte(colour.r), byte(colour.g), byte(colour.b)}};
                break;
            case PIXEL_FORMAT_BGR24:
                pixels = {{byte(colour.b), byte(colour.g), byte(colour.r)}};
                break;
            case PIXEL_FORMAT_RGBA:
                pixels = {{byte(colour.r), byte(colour.g), byte(colour.b), 7}};
                break;
            case PIXEL_FORMAT_BGRA:
                pixels = {{byte(colour.b), byte(colour.g), byte(colour.r), 7}};
                break;
            case PIXEL_FORMAT_GRAY8:
                pixels = {{byte(0.299 * colour.r + 0.587 * colour.g + 0.114 * colour.b)}};
                break;
            case PIXEL_FORMAT_NV12:
                pixels = {{byte(yuv.y)}, {byte(yuv.u), byte(yuv.v)}};
                break;
            default:
                pixels = {{byte(yuv.y)}, {byte(yuv.u)}, {byte(yuv.v)}};
                break;
        }
        planes.resize(pixels.size());
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            const int pw = k == 0 ? w : w / 2, ph = k == 0 ? h : h / 2;
            const int bpp = static_cast<int>(pixels[k].size());
            const int stride = pw * bpp + 3 + 2 * static_cast<int>(k);
            planes[k].assign(static_cast<std::size_t>(stride) * ph, 0xEE);
            for (int r = 0; r < ph; ++r) {
                for (int c = 0; c < pw; ++c) {
                    std::copy(
                        pixels[k].begin(), pixels[k].end(),
                        planes[k].begin() + static_cast<std::ptrdiff_t>(r) * stride + c * bpp);
                }
            }
            frame.planes[k] = planes[k].data();
            frame.strides[k] = stride;
        }
    }
    std::vector<std::vector<unsigned char>> planes;
    tagFrame frame{};
};

// The bytes of one output pixel at (x, y), chroma from its 2 x 2 block.
std::vector<int> PixelAt(const tagFrame& f, int x, int y) {
    auto at = [&](int k, int c, int r, int bpp, int i) {
        return static_cast<int>(
            f.planes[k][static_cast<std::ptrdiff_t>(r) * f.strides[k] + c * bpp + i]);
    };
    switch (f.format) {
        case PIXEL_FORMAT_RGB24:
            return {at(0, x, y, 3, 0), at(0, x, y, 3, 1), at(0, x, y, 3, 2)};
        case PIXEL_FORMAT_BGR24:
            return {at(0, x, y, 3, 2), at(0, x, y, 3, 1), at(0, x, y, 3, 0)};
        case PIXEL_FORMAT_RGBA:
            return {at(0, x, y, 4, 0), at(0, x, y, 4, 1), at(0, x, y, 4, 2), at(0, x, y, 4, 3)};
        case PIXEL_FORMAT_BGRA:
            return {at(0, x, y, 4, 2), at(0, x, y, 4, 1), at(0, x, y, 4, 0), at(0, x, y, 4, 3)};
        case PIXEL_FORMAT_GRAY8:
            return {at(0, x, y, 1, 0)};
        case PIXEL_FORMAT_NV12:
            return {at(0, x, y, 1, 0), at(1, x / 2, y / 2, 2, 0), at(1, x / 2, y / 2, 2, 1)};
        default:
            return {at(0, x, y, 1, 0), at(1, x / 2, y / 2, 1, 0), at(2, x / 2, y / 2, 1, 0)};
    }
}

// What the output should hold: the input's colour in the output's terms.
// RGB and grey are full range; YUV to YUV keeps the input's samples.
std::vector<double> Expected(ePixelFormat in, ePixelFormat out, const tagFrame& inFrame,
                             eColorMatrix outMatrix, eColorRange outRange, Rgb colour, bool black) {
    if (black) colour = {0, 0, 0};
    const double grey = 0.299 * colour.r + 0.587 * colour.g + 0.114 * colour.b;
    Rgb seen = colour;
    if (in == PIXEL_FORMAT_GRAY8) seen = {grey, grey, grey};
    if (IsYuv(out)) {
        const Yuv yuv = IsYuv(in) ? ToYuv(seen, inFrame.matrix, inFrame.range)
                                  : ToYuv(seen, outMatrix, outRange);
        return {yuv.y, yuv.u, yuv.v};
    }
    if (out == PIXEL_FORMAT_GRAY8) {
        if (IsYuv(in)) {
            // Grey is the YUV frame's luma, stretched to full range.
            const Yuv yuv = ToYuv(seen, inFrame.matrix, inFrame.range);
            const bool limited = inFrame.range == COLOR_RANGE_LIMITED;
            return {limited ? (yuv.y - 16) * 255 / 219 : yuv.y};
        }
        return {in == PIXEL_FORMAT_GRAY8 ? grey : 0.299 * seen.r + 0.587 * seen.g + 0.114 * seen.b};
    }
    std::vector<double> rgb = {seen.r, seen.g, seen.b};
    if (out == PIXEL_FORMAT_RGBA || out == PIXEL_FORMAT_BGRA) rgb.push_back(255);
    return rgb;
}

const ePixelFormat kFormats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA,
                                 PIXEL_FORMAT_BGRA,  PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                 PIXEL_FORMAT_I420};

TEST(FrameColour, EveryFormatPairKeepsAColourOrShowsBlack) {
    const Rgb colour = {200, 90, 40};
    struct Tags {
        eColorMatrix matrix;
        eColorRange range;
    };
    const Tags tags[] = {{COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED},
                         {COLOR_MATRIX_BT709, COLOR_RANGE_FULL},
                         {COLOR_MATRIX_BT709, COLOR_RANGE_LIMITED},
                         {COLOR_MATRIX_BT601, COLOR_RANGE_FULL}};
    for (ePixelFormat inFormat : kFormats) {
        for (ePixelFormat outFormat : kFormats) {
            for (const Tags& t : tags) {
                // The output's tags differ from the input's, so a YUV pair
                // shows which side's tags were taken.
                const Tags other = {
                    t.matrix == COLOR_MATRIX_BT601 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601,
                    t.range == COLOR_RANGE_FULL ? COLOR_RANGE_LIMITED : COLOR_RANGE_FULL};
                SolidFrame in(inFormat, 320, 240, t.matrix, t.range, colour);
                SolidFrame out(outFormat, 200, 150, other.matrix, other.range, {1, 2, 3});
                CDewarping dw;
                dw.Initialize();
                dw.SetCameraPosition(POSITION_CEILING);
                dw.SetViewQuality(1);
                ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
                ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
                ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
                ASSERT_EQ(dw.Update(), RESULT_SUCCESS) << inFormat << " -> " << outFormat;

                const std::vector<double> lit = Expected(inFormat, outFormat, in.frame,
                                                         other.matrix, other.range, colour, false);
                const std::vector<double> dark = Expected(inFormat, outFormat, in.frame,
                                                          other.matrix, other.range, colour, true);
                int litCount = 0, wrong = 0;
                std::vector<int> firstWrong;
                // Away from the cells' edges and the circle's rim, where the
                // bilinear kernel blends colour with black.
                for (int y = 1; y < 150; y += 2) {
                    for (int x = 1; x < 200; x += 2) {
                        const std::vector<int> p = PixelAt(out.frame, x, y);
                        auto near = [&](const std::vector<double>& e) {
                            for (std::size_t i = 0; i < e.size(); ++i) {
                                if (std::fabs(p[i] - e[i]) > 1.5) return false;
                            }
                            return true;
                        };
                        if (near(lit)) {
                            ++litCount;
                        } else if (!near(dark)) {
                            // A blend at a rim: every component between
                            // black and the colour.
                            bool between = true;
                            for (std::size_t i = 0; i < lit.size(); ++i) {
                                const double lo = std::min(lit[i], dark[i]) - 1.5;
                                const double hi = std::max(lit[i], dark[i]) + 1.5;
                                between = between && p[i] >= lo && p[i] <= hi;
                            }
                            if (!between) {
                                if (wrong++ == 0) firstWrong = p;
                            }
                        }
                    }
                }
                EXPECT_GT(litCount, 200 * 150 / 4 / 2) << inFormat << " -> " << outFormat;
                EXPECT_EQ(wrong, 0)
                    << inFormat << " -> " << outFormat << " matrix " << t.matrix << " range "
                    << t.range << ": first wrong pixel " << ::testing::PrintToString(firstWrong)
                    << " expected " << ::testing::PrintToString(lit);
            }
        }
    }
}

}  // namespace
